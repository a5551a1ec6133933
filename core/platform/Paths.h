#pragma once
// Path text rules: '/' separates, a folder text ends with '/', absolute means a leading
// '/', comparisons are case-sensitive, and '\' in names from old files reads as '/'.
#include <cstdio>
#include <iosfwd>
#include <string>
#include <vector>

#include "core/platform/ProcessFiles.h"

namespace Tellurix::Paths {
std::string Normalize(const std::string& path);          // '\' -> '/'
bool IsAbsolute(const std::string& path);
std::string Join(const std::string& folder, const std::string& name);
std::string EnsureTrailingSeparator(const std::string& folder);
std::string FileName(const std::string& path);           // after the last separator
std::string Folder(const std::string& path);             // up to and including it
// The extension with its dot ("" when none); a dot counts only after the last separator.
std::string Extension(const std::string& path);
std::string ReplaceExtension(const std::string& path, const std::string& ext);
// `path` relative to `folder` when it lies inside it, else unchanged.
std::string MakeRelative(const std::string& path, const std::string& folder);
// A name as a report or log line shows it: control characters are written as "\n", "\r",
// "\t" or "\xHH", so that a name never splits or hides a line. Other bytes stay as they are.
std::string Printable(const std::string& name);

// Project-relative file names of file devices. `projectFolder` is the world's folder text
// (ends with '/' when set, may be empty). Names stored by old worlds may carry '\' and drive
// letters: a drive-letter name ("C:...") and a network name ("\\host...") are kept as they
// are (with '/' separators); a name with a leading '/' is absolute; any other name, including
// one with a single leading '\', lies inside the project folder.
std::string MakeAbsolutePath(const std::string& projectFolder, const std::string& name);
// The name to store for a chosen full path: the path without the project folder when it lies
// inside it (case-sensitive, '\' equal to '/'), else the path unchanged.
std::string MakeRelativePath(const std::string& projectFolder, const std::string& path);

// Writes a file that replaces `target` only when complete: the data goes to a fresh file in
// the same folder, which Commit() flushes, syncs and renames over the target. Without a
// successful Commit() the temporary file is removed and the target is left as it was.
// Temporary files are named ".tellurix-<process id>-<n>.tmp" whatever the target's name, and
// their writer holds a lock on its file until the rename or Discard; each Open or Reserve
// removes those in its folder whose writer provably is gone (killed part-way: nobody holds the
// lock), never one that another writer, in whatever process namespace or machine, still holds.
// Until the rename the temporary file is one that an end signal removes (EndSignalFiles).
// A symbolic link is followed, and the file it names is replaced. An existing target
// that is a device or a pipe is written in place (Open; Reserve takes devices only), a folder
// is refused. A target with other hard links keeps them: the complete temporary file is copied
// into it in place, after the room for it has been reserved, so a refused or failed write
// (no room, no permission) leaves it untouched. Only a failure while the bytes go in (an I/O
// error) can leave it part-written; the target's own name then takes the complete new file by
// the rename, and the error says that its other links hold the part-written one.
class FileReplacer {
public:
    FileReplacer() = default;
    ~FileReplacer();
    FileReplacer(const FileReplacer&) = delete;
    FileReplacer& operator=(const FileReplacer&) = delete;

    // Creates the temporary file and opens it as a binary stream. False (with Error()) when
    // the folder cannot take a new file.
    bool Open(const std::string& target);
    // Creates the temporary file and closes it again, for libraries that open files by name:
    // they write TempPath(), and Commit() renames it.
    bool Reserve(const std::string& target);
    FILE* Stream() const { return stream; }
    const std::string& TempPath() const { return tempPath; }
    const std::string& Target() const { return targetPath; }
    // True when every byte went out (fwrite's count compared with `count`).
    bool Write(const void* data, size_t count);
    // Flushes and closes the stream (when open), then renames the temporary file over the
    // target. False when any step failed or an earlier Write failed; the target is then kept.
    bool Commit();
    // Removes the temporary file; the target is kept.
    void Discard();
    const std::string& Error() const { return error; }
    void SetError(const std::string& text) { if (error.empty()) error = text; }
    // Tests: the next `count` Commit() calls of the process find their flush failed, as on a
    // full disk (ENOSPC).
    static void FailFlushForTests(int count);

private:
    bool Create(const std::string& target, bool keepOpen);
    bool OpenInPlace(unsigned mode, bool keepOpen);   // mode: st_mode of the target
    // The complete temporary file copied into the hard-linked target; see the class's comment.
    bool CopyIntoLinkedTarget();
    FILE* stream = nullptr;
    std::string targetPath;   // as given, for messages
    std::string finalPath;    // the file replaced, links followed
    std::string tempPath;     // the target itself when written in place
    std::string error;
    bool failed = false;
    bool inPlace = false;
    int endSignalSlot = -1;   // the temporary file's, while it exists
    bool making = false;      // an EndSignalFiles making under way
    void EndMaking();
    OwnerLock ownerLock;      // held on the temporary file while it exists
};

// Opens `path` for binary reading only when it is a regular file (links followed): it is opened
// non-blocking and checked before anything reads it, so a pipe or device is refused at once
// instead of waited on. Null, with the reason in `why`, otherwise.
// `shown` (when not empty) is the name the reason gives, for a path relative to a folder entered.
FILE* OpenForReading(const std::string& path, std::string& why, const std::string& shown = {});
// The same for a stream; false (stream closed, reason in `why`) when the path is no regular file.
bool OpenForReading(std::ifstream& in, const std::string& path, std::string& why, const std::string& shown = {});
// For readers that open by name (libraries): true when `path` is a regular file; else the reason.
bool IsReadableFile(const std::string& path, std::string& why, const std::string& shown = {});
// Makes `folder` the current directory, also when its text is longer than the system takes in
// one call (it is then entered part by part). False with the reason otherwise.
bool EnterFolder(const std::string& folder, std::string& why);

// Opens `path` for writing in place, for a file that is written as it goes (a log): created when
// missing; else it must be a regular file, a device, or a pipe that a process reads, and it must
// not be one of the files in `uses`, which the run reads or writes (the same name, though the
// file does not exist yet, or the same file by device and inode: links count). It is opened
// non-blocking and checked before a regular file is truncated, so nothing waits on a pipe and
// nothing is lost to a refused target, nor left behind: a refused file that the open made is
// removed again. The descriptor (blocking again), or -1 with the reason.
int OpenTruncating(const std::string& path, const std::vector<std::string>& uses, std::string& why);

// What a file on disk looked like (size, modification time and, when the caller holds the
// bytes it read or wrote, their content), so that a save notices another writer's change since
// the file was read or written. Size and time alone miss a rewrite of the same length whose time
// was set back: with the content known, the file's bytes decide.
struct FileStamp {
    std::string path;   // empty: nothing stamped
    bool known = false;
    long long size = 0;
    long long mtimeSeconds = 0;
    long mtimeNanoseconds = 0;
    unsigned long long device = 0, inode = 0;   // a file renamed over it is another file
    bool hashed = false;
    size_t contentHash = 0;

    // `path` as it is now; not known when it cannot be looked at.
    static FileStamp Of(const std::string& path);
    // `path` as it is now, whose content is `bytes` (what the caller read from it or wrote to it).
    static FileStamp Of(const std::string& path, const void* bytes, size_t count);
    // True when `path` names the stamped file (links and "." followed) and that file, still
    // there, is another file put in its place, or now differs in size or content (in time, when
    // the content was not stamped). A file that can no longer be read counts as changed.
    bool ChangedOnDisk(const std::string& path) const;
};

// Why nothing can be found at `path` (links followed): "it is a link to a file that does not
// exist", "it is a link that loops back on itself", or the system's reason; empty when something
// is there. `plainlyAbsent` (when given) tells whether it is simply no file of that name.
std::string WhyNotThere(const std::string& path, bool* plainlyAbsent = nullptr);

// Makes `folder` and the folders above it when missing. False with the system's reason for
// the folder that could not be made ("cannot make the folder <path>: <reason>"; a file where a
// folder must be is said as such).
bool MakeFolders(const std::string& folder, std::string& why);

// Replaces `target` (through a FileReplacer) with a copy of `source`, only when the copy is
// complete. False with the reason otherwise.
bool CopyFileReplacing(const std::string& source, const std::string& target, std::string& why);

// Hands the stream's bytes so far to the disk without waiting for them, so that the fsync of
// a later commit has little left to wait for. A hint only: failures show at the commit.
void StartWriteBack(FILE* stream);
} // namespace Tellurix::Paths
