/*
 * Writes an output into a hidden sibling file, held under an exclusive flock, and renames it over
 * the target only after the writes, the sync to disk and the rename have succeeded. The
 * constructor creates the file exclusively and clears a leftover that no process has locked.
 * Stream lets a format writer seek and write; each write lands through PartialFile::write, using
 * pwrite at the stream's position, and also feeds the digest. moveTo keeps the result; otherwise
 * remove, which the destructor calls, closes and deletes the file.
 */
#include "PartialFile.h"

#include "RenderOptions.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace render
{
namespace
{
constexpr std::size_t MAX_NAME_BYTES = 255;
constexpr const char* SUFFIX = ".partial";

juce::String errnoText(int number)
{
    return juce::String(std::strerror(number));
}

// The partial file of a killed run: nobody holds its lock.
bool isUnlocked(const char* path)
{
    // A non-blocking exclusive flock on a second descriptor succeeds only when no descriptor holds
    // the lock, including this process's own writer. Closing the probe drops the lock again. A
    // file that cannot be opened counts as locked.
    const int probe = ::open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (probe < 0)
        return false;
    const bool unlocked = ::flock(probe, LOCK_EX | LOCK_NB) == 0;
    ::close(probe);
    return unlocked;
}
} // namespace

class PartialFile::Stream : public juce::OutputStream
{
public:
    explicit Stream(PartialFile& owner) : partial(owner) {}

    void flush() override {}
    // Seeking only moves the position, so a writer going back to fill in a header overwrites those
    // bytes in place.
    bool setPosition(juce::int64 newPosition) override
    {
        position = newPosition;
        return true;
    }
    juce::int64 getPosition() override { return position; }
    bool write(const void* data, std::size_t bytes) override
    {
        const bool ok = partial.write(position, data, bytes);
        position += static_cast<juce::int64>(bytes);
        return ok;
    }

private:
    PartialFile& partial;
    juce::int64 position = 0;
};

juce::String PartialFile::nameFor(const juce::String& targetName)
{
    const std::string name = targetName.toStdString();
    // A 246-byte name gives 1 + 246 + 8 = 255 and is kept whole. At 247 bytes or more, keep starts
    // at 255 − 1 − 1 − 16 − 8 = 229 and steps back over UTF-8 continuation bytes (10xxxxxx), so no
    // character is split.
    if (1 + name.size() + std::strlen(SUFFIX) <= MAX_NAME_BYTES)
        return "." + targetName + SUFFIX;
    // "." + the name's start + "~" + 16 hex digits + ".partial", cut at a character's first byte.
    const auto hash = juce::String::toHexString(static_cast<juce::int64>(targetName.hashCode64())).paddedLeft('0', 16);
    auto keep = MAX_NAME_BYTES - 1 - 1 - 16 - std::strlen(SUFFIX);
    while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xc0) == 0x80)
        --keep;
    return "." + juce::String::fromUTF8(name.data(), static_cast<int>(keep)) + "~" + hash + SUFFIX;
}

bool PartialFile::isPartialName(const juce::String& fileName)
{
    if (!fileName.startsWithChar('.'))
        return false;
    if (fileName.endsWith(SUFFIX))
        return true;
    // Earlier versions added the process id: ".<name>.partial-<pid>".
    const auto tail = fileName.fromLastOccurrenceOf(".partial-", false, false);
    return fileName.contains(".partial-") && tail.isNotEmpty() && tail.containsOnly("0123456789");
}

PartialFile::PartialFile(const juce::File& target)
    : file(target.getParentDirectory().getChildFile(nameFor(target.getFileName())))
{
    const auto path = file.getFullPathName().toStdString();
    // With O_EXCL an existing file makes open fail with EEXIST. If nobody has that file locked, it
    // is a leftover: it is unlinked and creation is tried once more. A locked file means another
    // run is writing, and this run is refused.
    for (int attempt = 0; attempt < 2 && fd < 0; ++attempt)
    {
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0)
            break;
        const int openError = errno;
        if (openError != EEXIST)
        {
            file = juce::File();
            fail(exitBadOutput, "cannot write into " + target.getParentDirectory().getFullPathName() + " (" +
                                    errnoText(openError) + ")");
        }
        if (!isUnlocked(path.c_str()))
        {
            file = juce::File();
            fail(exitBadOutput, "another run is writing this output now: " + target.getFullPathName());
        }
        ::unlink(path.c_str()); // left by a run that was killed
    }
    if (fd < 0)
    {
        file = juce::File();
        fail(exitBadOutput, "cannot write into " + target.getParentDirectory().getFullPathName());
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
    {
        const auto message = "another run is writing this output now: " + target.getFullPathName();
        ::close(fd);
        fd = -1;
        file = juce::File();
        fail(exitBadOutput, message);
    }
}

PartialFile::~PartialFile()
{
    remove();
}

void PartialFile::remove()
{
    // Clearing fd and file makes a later call do nothing, so moveTo's failures and the destructor
    // can both call it.
    if (fd >= 0)
        ::close(fd);
    fd = -1;
    if (file != juce::File())
        ::unlink(file.getFullPathName().toRawUTF8());
    file = juce::File();
}

std::unique_ptr<juce::OutputStream> PartialFile::createStream()
{
    return std::make_unique<Stream>(*this);
}

bool PartialFile::write(juce::int64 at, const void* data, std::size_t bytes)
{
    // The offset is digested before the bytes, so equal bytes at different offsets, or a header
    // rewritten later, change the digest.
    digest.add(&at, sizeof at);
    digest.add(data, bytes);
    const auto* p = static_cast<const char*>(data);
    // After the first error, later calls are only digested. pwrite may write less than asked, so
    // the loop resumes where it stopped. EINTR is retried, and a zero-byte write is recorded as
    // ENOSPC.
    while (bytes > 0 && error == 0)
    {
        const auto n = ::pwrite(fd, p, bytes, static_cast<off_t>(at));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
        {
            error = n < 0 ? errno : ENOSPC;
            break;
        }
        p += n;
        at += n;
        bytes -= static_cast<std::size_t>(n);
    }
    return error == 0;
}

juce::String PartialFile::writeError() const
{
    return error == 0 ? juce::String() : errnoText(error);
}

void PartialFile::moveTo(const juce::File& target)
{
    const auto where = target.getFullPathName();
    const auto failWith = [&](const juce::String& message)
    {
        remove();
        fail(exitBadOutput, message);
    };
    // The steps run in order: earlier write errors, then fsync, then the target check, then
    // rename. A failure before the rename removes the partial file through failWith and leaves the
    // existing target as it was.
    if (error != 0)
        failWith("writing failed (is the disk full?): " + where + " (" + errnoText(error) + ")");
    // Data a file system only finds no room for when it stores it shows here.
    if (::fsync(fd) != 0)
        failWith("writing failed (is the disk full?): " + where + " (" + errnoText(errno) + ")");
    struct stat entry
    {
    };
    // lstat does not follow links, so a target that is a symbolic link, a directory or a device is
    // refused; a missing target passes.
    if (::lstat(where.toRawUTF8(), &entry) == 0 && !S_ISREG(entry.st_mode))
        failWith("the output is no longer a regular file; the tool replaces only regular files: " + where);
    // rename() replaces an existing output in one step; the lock is held until the file is in place.
    if (::rename(file.getFullPathName().toRawUTF8(), where.toRawUTF8()) != 0)
        failWith("cannot move the finished file to " + where + " (" + errnoText(errno) + ")");
    // file is cleared before the close because the data now has the target's name. If the close
    // fails, the target itself is unlinked.
    file = juce::File();
    const int closed = ::close(fd);
    fd = -1;
    if (closed != 0)
    {
        ::unlink(where.toRawUTF8());
        fail(exitBadOutput, "writing failed as the file was closed: " + where + " (" + errnoText(errno) + ")");
    }
}

juce::StringArray removeStalePartialFiles(const juce::File& folder)
{
    juce::StringArray removed;
    // A file is removed only if it is a regular file, was last modified more than 24 hours ago,
    // and is unlocked; symbolic links are not followed.
    const auto dayAgo = std::time(nullptr) - 24 * 60 * 60;
    for (const auto& entry :
         juce::RangedDirectoryIterator(folder, false, ".*", juce::File::findFiles, juce::File::FollowSymlinks::no))
    {
        const auto& candidate = entry.getFile();
        if (!PartialFile::isPartialName(candidate.getFileName()))
            continue;
        const auto path = candidate.getFullPathName().toStdString();
        struct stat info
        {
        };
        if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_mtime > dayAgo)
            continue;
        if (isUnlocked(path.c_str()) && ::unlink(path.c_str()) == 0)
            removed.add(candidate.getFullPathName());
    }
    return removed;
}
} // namespace render
