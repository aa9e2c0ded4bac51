// A program for the tests that keeps the arguments it was given: it writes
// every one of them, its own name first, each followed by a NUL byte, into
// the file named by its first argument, and exits 0 (2 when it cannot).
#include <cstdio>

#ifdef __MINGW32__
// The arguments as the C runtime splits them, no wildcard expanded.
extern "C" {
int _dowildcard = 0;
}
#endif

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  std::FILE* out = std::fopen(argv[1], "wb");
  if (!out) return 2;
  bool ok = true;
  for (int i = 0; i < argc; ++i) {
    for (const char* c = argv[i]; *c; ++c) ok = ok && std::fputc(*c, out) != EOF;
    ok = ok && std::fputc('\0', out) != EOF;
  }
  return std::fclose(out) == 0 && ok ? 0 : 2;
}
