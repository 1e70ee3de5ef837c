#include "catalogue_generator.h"
#include "platform/platform.h"

int main() { return quenbrastile::platform::StartProgram(quenbrastile::RunCatalogueGenerator); }
