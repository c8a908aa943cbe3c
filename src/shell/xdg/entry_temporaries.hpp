#pragma once
// The temporary files an autostart entry is written to before it is renamed into place, where
// the system has no unnamed files (FUSE, NFS homes): one name per process, so that what a process
// left behind when it was killed mid-write is told from another's write still in progress.
#include <sys/types.h>

#include <string>

namespace app_agent::shell {

// "<entry>.<pid>.tmp", beside the entry.
std::string entry_temporary(const std::string& entry, pid_t pid);

// Removes, in the entry's folder, the temporaries of the entry that processes no longer running
// left behind: regular files only, links never followed. Nothing else in the folder is touched;
// what cannot be looked at or removed is left.
void remove_leftover_temporaries(const std::string& entry);

}  // namespace app_agent::shell
