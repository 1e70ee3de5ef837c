#pragma once

// One system call refused by the kernel from here on, for the rest of the
// process and its children, as a failing disk would refuse it: a seccomp
// filter, so that the program's own call is what meets the refusal, not a
// stand-in. A filter cannot be taken back, so only a process about to end
// installs one (a death test's child, or a child before its exec).

#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>

#include <cstddef>
#include <iterator>

namespace quenbrastile::testing {

// The call `number` fails with `error`; where `descriptor` is not -1, only
// on that descriptor (the first argument's low 32 bits, so x86 alone).
// False where filters are not allowed here.
inline bool RefuseSystemCall(long number, int error, int descriptor = -1) {
  constexpr unsigned kFirstArgument =
      offsetof(seccomp_data, args);  // the low word, on a little-endian system
  const auto nr = static_cast<unsigned>(number);
  const auto fd = static_cast<unsigned>(descriptor);
  sock_filter any[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, nr, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | static_cast<unsigned>(error)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_filter on_one[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, nr, 0, 3),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, kFirstArgument),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, fd, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | static_cast<unsigned>(error)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  const sock_fprog program =
      descriptor < 0 ? sock_fprog{static_cast<unsigned short>(std::size(any)), any}
                     : sock_fprog{static_cast<unsigned short>(std::size(on_one)), on_one};
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

}  // namespace quenbrastile::testing
