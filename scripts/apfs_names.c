/* Preloaded by scripts/apple_checks.sh (apfs): Linux refuses, as APFS and HFS+ do, to create a
 * name that is not valid UTF-8, failing with EILSEQ. Every C library call that creates a name
 * is wrapped; what only opens, reads or removes one is left alone. Only the last component of a
 * path is checked: the folders above it were created through the same calls. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

/* Whether the last component of `path` is UTF-8 that APFS takes: no stray or missing
 * continuation byte, no overlong form, no surrogate, nothing above U+10FFFF. */
static int valid_name(const char* path) {
  size_t end = strlen(path);
  while (end > 1 && path[end - 1] == '/') --end;
  size_t start = end;
  while (start > 0 && path[start - 1] != '/') --start;
  const unsigned char* s = (const unsigned char*)path + start;
  const unsigned char* stop = (const unsigned char*)path + end;
  while (s < stop) {
    unsigned code = *s++;
    int more;
    unsigned least;
    if (code < 0x80) continue;
    if (code >= 0xc2 && code <= 0xdf) {
      more = 1, code &= 0x1f, least = 0x80;
    } else if ((code & 0xf0) == 0xe0) {
      more = 2, code &= 0x0f, least = 0x800;
    } else if (code >= 0xf0 && code <= 0xf4) {
      more = 3, code &= 0x07, least = 0x10000;
    } else {
      return 0;
    }
    for (; more > 0; --more, ++s) {
      if (s == stop || (*s & 0xc0) != 0x80) return 0;
      code = code << 6 | (*s & 0x3f);
    }
    if (code < least || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return 0;
  }
  return 1;
}

#define REAL(name) ((__typeof__(&name))dlsym(RTLD_NEXT, #name))
#define REFUSE(name, result) \
  if (!valid_name(name)) {   \
    errno = EILSEQ;          \
    return result;           \
  }

/* open and its kin take a mode only when they create. */
#define MODE(flags, mode)                \
  if ((flags) & (O_CREAT | O_TMPFILE)) { \
    va_list arguments;                   \
    va_start(arguments, flags);          \
    mode = va_arg(arguments, mode_t);    \
    va_end(arguments);                   \
  }
#define OPEN(name)                             \
  int name(const char* path, int flags, ...) { \
    mode_t mode = 0;                           \
    MODE(flags, mode)                          \
    if (flags & O_CREAT) REFUSE(path, -1)      \
    return REAL(name)(path, flags, mode);      \
  }
#define OPENAT(name)                                       \
  int name(int folder, const char* path, int flags, ...) { \
    mode_t mode = 0;                                       \
    MODE(flags, mode)                                      \
    if (flags & O_CREAT) REFUSE(path, -1)                  \
    return REAL(name)(folder, path, flags, mode);          \
  }
OPEN(open)
OPEN(open64)
OPENAT(openat)
OPENAT(openat64)

#define CREAT(name)                         \
  int name(const char* path, mode_t mode) { \
    REFUSE(path, -1)                        \
    return REAL(name)(path, mode);          \
  }
CREAT(creat)
CREAT(creat64)
CREAT(mkdir)
CREAT(mkfifo)

int mkdirat(int folder, const char* path, mode_t mode) {
  REFUSE(path, -1)
  return REAL(mkdirat)(folder, path, mode);
}
int mkfifoat(int folder, const char* path, mode_t mode) {
  REFUSE(path, -1)
  return REAL(mkfifoat)(folder, path, mode);
}
int mknod(const char* path, mode_t mode, dev_t device) {
  REFUSE(path, -1)
  return REAL(mknod)(path, mode, device);
}
int mknodat(int folder, const char* path, mode_t mode, dev_t device) {
  REFUSE(path, -1)
  return REAL(mknodat)(folder, path, mode, device);
}

/* A stream opened for writing or appending creates its file. */
#define FOPEN(name)                                        \
  FILE* name(const char* path, const char* how) {          \
    if (how[0] == 'w' || how[0] == 'a') REFUSE(path, NULL) \
    return REAL(name)(path, how);                          \
  }
FOPEN(fopen)
FOPEN(fopen64)

/* The new name of a rename or a link. */
int rename(const char* from, const char* to) {
  REFUSE(to, -1)
  return REAL(rename)(from, to);
}
int renameat(int from_folder, const char* from, int to_folder, const char* to) {
  REFUSE(to, -1)
  return REAL(renameat)(from_folder, from, to_folder, to);
}
int renameat2(int from_folder, const char* from, int to_folder, const char* to, unsigned flags) {
  REFUSE(to, -1)
  return REAL(renameat2)(from_folder, from, to_folder, to, flags);
}
int link(const char* from, const char* to) {
  REFUSE(to, -1)
  return REAL(link)(from, to);
}
int linkat(int from_folder, const char* from, int to_folder, const char* to, int flags) {
  REFUSE(to, -1)
  return REAL(linkat)(from_folder, from, to_folder, to, flags);
}
int symlink(const char* target, const char* to) {
  REFUSE(to, -1)
  return REAL(symlink)(target, to);
}
int symlinkat(const char* target, int folder, const char* to) {
  REFUSE(to, -1)
  return REAL(symlinkat)(target, folder, to);
}

/* The C library's temporary names replace only the Xs of a template, with ASCII letters. */
int mkstemp(char* pattern) {
  REFUSE(pattern, -1)
  return REAL(mkstemp)(pattern);
}
int mkstemp64(char* pattern) {
  REFUSE(pattern, -1)
  return REAL(mkstemp64)(pattern);
}
int mkostemp(char* pattern, int flags) {
  REFUSE(pattern, -1)
  return REAL(mkostemp)(pattern, flags);
}
int mkostemp64(char* pattern, int flags) {
  REFUSE(pattern, -1)
  return REAL(mkostemp64)(pattern, flags);
}
int mkstemps(char* pattern, int suffix) {
  REFUSE(pattern, -1)
  return REAL(mkstemps)(pattern, suffix);
}
int mkostemps(char* pattern, int suffix, int flags) {
  REFUSE(pattern, -1)
  return REAL(mkostemps)(pattern, suffix, flags);
}
char* mkdtemp(char* pattern) {
  REFUSE(pattern, NULL)
  return REAL(mkdtemp)(pattern);
}
