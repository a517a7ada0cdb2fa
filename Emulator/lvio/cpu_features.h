// What the processor offers beyond the build's baseline, asked once: the
// wide loops built for such a feature run only where it is there.
#pragma once

inline bool lvio_cpu_has_avx2() {
#if defined(__x86_64__)
  static const bool has = __builtin_cpu_supports("avx2") != 0;
  return has;
#else
  return false;
#endif
}
