#include "tarvelon/io/FileIO.h"
#include "tarvelon/core/Language.h"
#include "tarvelon/core/Numbers.h"

#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace tarvelon {

namespace {

std::string SystemError(int error) {
    return std::strerror(error);
}

}  // namespace

std::string FileMessage(std::string_view path, std::string_view what) {
    return Format(Msg("Файл \"%s\": %s"), std::string(path).c_str(), std::string(what).c_str());
}

Result<std::string> ReadTextFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // errno read before the message is looked up.
        const std::string reason = SystemError(errno);
        return Failure{FileMessage(path, Format(Msg("не удалось открыть (%s)"), reason.c_str()))};
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return Failure{FileMessage(path, Msg("не обычный файл"))};
    }
    if (static_cast<std::size_t>(info.st_size) > kMaxFileBytes) {
        ::close(fd);
        return Failure{FileMessage(path, Msg("слишком большой файл"))};
    }
    std::string text;
    std::vector<char> buffer(1 << 16);
    while (true) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            const int error = errno;
            ::close(fd);
            return Failure{
                FileMessage(path, Format(Msg("ошибка чтения (%s)"), SystemError(error).c_str()))};
        }
        if (n == 0) {
            break;
        }
        text.append(buffer.data(), static_cast<std::size_t>(n));
        // The file may grow while it is read.
        if (text.size() > kMaxFileBytes) {
            ::close(fd);
            return Failure{FileMessage(path, Msg("слишком большой файл"))};
        }
    }
    ::close(fd);
    return text;
}

bool WriteFileAtomically(const std::string& path, std::string_view text, std::string& message,
                         bool durable) {
    const std::size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty()) {
        message = FileMessage(path, Msg("нет имени файла"));
        return false;
    }
    std::string temp = dir + (slash == std::string::npos ? "/" : "") + "." + name + ".XXXXXX";
    std::vector<char> pattern(temp.begin(), temp.end());
    pattern.push_back('\0');
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) {
        const std::string reason = SystemError(errno);
        message = FileMessage(path, Format(Msg("не удалось записать (%s)"), reason.c_str()));
        return false;
    }
    temp.assign(pattern.data());
    const auto fail = [&](int error) {
        ::close(fd);
        ::unlink(temp.c_str());
        message =
            FileMessage(path, Format(Msg("не удалось записать (%s)"), SystemError(error).c_str()));
        return false;
    };
    // Permissions as a new file would get them (the umask applied).
    const mode_t mask = ::umask(0);
    ::umask(mask);
    if (::fchmod(fd, 0666 & ~mask) != 0) {
        return fail(errno);
    }
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return fail(errno);
        }
        written += static_cast<std::size_t>(n);
    }
    if (durable && ::fsync(fd) != 0) {
        return fail(errno);
    }
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(temp.c_str());
        message =
            FileMessage(path, Format(Msg("не удалось записать (%s)"), SystemError(error).c_str()));
        return false;
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        const int error = errno;
        ::unlink(temp.c_str());
        message =
            FileMessage(path, Format(Msg("не удалось записать (%s)"), SystemError(error).c_str()));
        return false;
    }
    return true;
}

std::optional<std::string> CheckWritable(const std::string& path, bool folder) {
    namespace fs = std::filesystem;
    const auto refused = [&](const std::string& what) {
        return std::optional<std::string>(FileMessage(
            path,
            Format(folder ? Msg("не удалось создать папку (%s)") : Msg("не удалось записать (%s)"),
                   what.c_str())));
    };
    std::error_code error;
    const fs::path p(path);
    if (path.empty() || (!folder && !p.has_filename())) {
        return FileMessage(path, Msg("нет имени файла"));
    }
    const fs::file_status status = fs::status(p, error);
    if (fs::exists(status)) {
        if (fs::is_directory(status) != folder) {
            return refused(SystemError(folder ? ENOTDIR : EISDIR));
        }
        if (::access(path.c_str(), W_OK | (folder ? X_OK : 0)) != 0) {
            return refused(SystemError(errno));
        }
        return std::nullopt;
    }
    // A file goes into its folder, which must be there; a folder is made with
    // its parents, in the nearest folder that is.
    fs::path parent = p.parent_path();
    if (parent.empty()) {
        parent = ".";
    }
    while (folder && !fs::exists(parent, error) && parent.has_relative_path()) {
        parent = parent.parent_path().empty() ? fs::path(".") : parent.parent_path();
    }
    if (!fs::is_directory(parent, error)) {
        return refused(SystemError(ENOENT));
    }
    if (::access(parent.c_str(), W_OK | X_OK) != 0) {
        return refused(SystemError(errno));
    }
    return std::nullopt;
}

}  // namespace tarvelon
