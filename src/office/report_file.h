#pragma once

#include <cstdio>
#include <memory>
#include <string>

namespace kalvet::report_file {

/// The few file operations the report needs, on UTF-8 path names on every platform (Windows is
/// reached through its wide-character calls, so folders with Cyrillic letters work there too).

/// Why a file operation failed, in words for the operator (Russian), e.g. "файл доступен
/// только для чтения" or "файл открыт в другой программе".
struct Failure {
    std::string reason;
};

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

/// Opens an existing file for reading in binary mode; empty when it cannot be opened.
File openForReading(const std::string& path, Failure& failure);

/// Creates a file that does not exist yet and opens it for writing in binary mode. Its
/// permissions are what the user's umask gives a new file. Empty when the name is taken or the
/// file cannot be created.
File createNew(const std::string& path, Failure& failure);

/// Writes what the system still holds of the file's content to the disk, so that a crash right
/// after it has replaced another file leaves the complete content, not an empty file.
bool flushToDisk(const std::string& path, Failure& failure);

/// Puts `from` in the place of `to` in one step: a file at `to` is replaced (a symbolic link
/// itself, never the file it points to), or is left as it was when the replacement fails.
bool replace(const std::string& from, const std::string& to, Failure& failure);

/// Removes a file; false when there was none or it could not be removed.
bool remove(const std::string& path);

enum class Kind { Missing, File, Link, Other };

/// What stands at `path`, without following a symbolic link.
Kind kindOf(const std::string& path);

/// True when a file exists at `path` and is marked read-only: nobody may write it (the
/// read-only attribute on Windows), or this user may not.
bool isReadOnly(const std::string& path);

} // namespace kalvet::report_file
