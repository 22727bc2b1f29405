// Preloaded into zelka-stats by the output targets' test: fsync fails, as on
// a disk that cannot keep what it was given.
#include <errno.h>

extern "C" int fsync(int) {
  errno = EIO;
  return -1;
}

extern "C" int fdatasync(int) {
  errno = EIO;
  return -1;
}
