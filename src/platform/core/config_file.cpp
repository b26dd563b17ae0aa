#include "platform/core/config_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <vector>

#include "platform/core/escape.h"

namespace platform {

namespace {

std::string KindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device node";
    return "not a regular file";
}

std::string Refused(const std::string& path, const std::string& why) {
    return path + ": cannot be read: " + why;
}

std::string TooLarge(std::size_t most) {
    return "larger than " + std::to_string(most / 1024) +
           " kB, which no settings file or profile is";
}

// The index just past the string that opens at text[i] (a quote), or where it is cut off: the
// line's end for a one-line string, the text's end for a multi-line one.
std::size_t StringEnd(std::string_view text, std::size_t i) {
    const char quote = text[i];
    const bool basic = quote == '"';
    if (text.substr(i, 3) == std::string(3, quote)) {
        const std::string_view closing = basic ? R"(""")" : "'''";
        for (std::size_t k = i + 3; k < text.size(); ++k) {
            if (basic && text[k] == '\\') {
                ++k;
            } else if (text.substr(k, 3) == closing) {
                // A closing run may hold up to two more quotes, which belong to the string.
                k += 3;
                for (int extra = 0; extra < 2 && k < text.size() && text[k] == quote; ++extra) ++k;
                return k;
            }
        }
        return text.size();
    }
    for (std::size_t k = i + 1; k < text.size(); ++k) {
        if (text[k] == '\n') return k;
        if (basic && text[k] == '\\') {
            ++k;
        } else if (text[k] == quote) {
            return k + 1;
        }
    }
    return text.size();
}

// Follows the text as the parser reads it, with just enough of TOML to know which dots part a
// key and which brackets nest: strings and comments are stepped over whole.
class DepthScan {
  public:
    DepthScan(std::string_view text, int most) : text_(text), most_(most) {}

    DepthProblem Run() {
        for (std::size_t i = 0; i < text_.size() && !found_;) {
            const char c = text_[i];
            std::size_t next = i + 1;
            if (c == '"' || c == '\'') {
                if (keyPlace_) StartPart();
                next = StringEnd(text_, i);
            } else if (c == '#') {
                while (next < text_.size() && text_[next] != '\n') ++next;
            } else if (c == '\n') {
                EndLine();
            } else if (keyPlace_) {
                next = KeyCharacter(i);
            } else {
                ValueCharacter(c);
            }
            while (i < next) Step(text_[i++]);
        }
        return found_ ? problem_ : DepthProblem{};
    }

  private:
    struct Open {
        char kind;   // '[' or '{'
        int inside;  // the depth of what it holds
    };

    int Base() const { return open_.empty() ? (header_ ? 0 : headerParts_) : open_.back().inside; }

    void Check(int depth) {
        if (depth > most_ && !found_) {
            found_ = true;
            problem_ = {line_, column_};
        }
    }

    void StartPart() {
        if (partStarted_) return;
        partStarted_ = true;
        ++parts_;
        Check(Base() + parts_);
    }

    void StartKey() {
        keyPlace_ = true;
        parts_ = 0;
        partStarted_ = false;
    }

    void EndLine() {
        if (!open_.empty()) return;  // an array goes on over lines
        header_ = false;
        StartKey();
    }

    std::size_t KeyCharacter(std::size_t i) {
        const char c = text_[i];
        if (c == '[' && open_.empty() && parts_ == 0 && !header_) {
            header_ = true;
            return i + 1 < text_.size() && text_[i + 1] == '[' ? i + 2 : i + 1;
        }
        if (c == ']' && header_) {
            headerParts_ = parts_;
            header_ = false;
            keyPlace_ = false;
        } else if (c == '.') {
            partStarted_ = false;
        } else if (c == '=') {
            valueDepth_ = Base() + parts_;
            keyPlace_ = false;
        } else if (c == '}' && !open_.empty()) {
            Close();
        } else if (c != ' ' && c != '\t' && c != '\r' && c != ',') {
            StartPart();
        }
        return i + 1;
    }

    void ValueCharacter(char c) {
        const bool inArray = !open_.empty() && open_.back().kind == '[';
        if (c == '[' || c == '{') {
            const int inside = (inArray ? open_.back().inside : valueDepth_) + 1;
            Check(inside);
            open_.push_back({c, inside});
            if (c == '{') StartKey();
        } else if (c == ']' || c == '}') {
            Close();
        } else if (c == ',' && !open_.empty() && open_.back().kind == '{') {
            StartKey();
        }
    }

    void Close() {
        if (!open_.empty()) open_.pop_back();
        keyPlace_ = false;
    }

    // Columns count characters, as the parser's do.
    void Step(char c) {
        if (c == '\n') {
            ++line_;
            column_ = 1;
        } else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
            ++column_;
        }
    }

    std::string_view text_;
    int most_;
    std::vector<Open> open_;
    bool keyPlace_ = true, header_ = false, partStarted_ = false, found_ = false;
    int parts_ = 0, headerParts_ = 0, valueDepth_ = 0;
    std::size_t line_ = 1, column_ = 1;
    DepthProblem problem_;
};

// The file a link (a user's dotfiles, say) names, through every link on the way: written there,
// the link stays. It need not be there yet.
std::filesystem::path LinkTarget(const std::string& path) {
    namespace fs = std::filesystem;
    fs::path target = path;
    std::error_code failure;
    // Past this many, the file could not have been read either (ELOOP).
    for (int hops = 0; hops < 40 && fs::is_symlink(target, failure); ++hops) {
        const fs::path next = fs::read_symlink(target, failure);
        if (failure) break;
        target = next.is_absolute() ? next : target.parent_path() / next;
    }
    return target;
}

bool WriteAll(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace

bool WriteConfigFile(const std::string& path, const std::string& text, std::string* error) {
    const std::filesystem::path target = LinkTarget(path);
    // Only a file is ever replaced: a device node, FIFO or socket in its place, or at the end of
    // its link, stays what it is (renamed over as root, /dev/zero would become a file).
    struct stat old {};
    const bool there = stat(target.c_str(), &old) == 0;
    if (there && !S_ISREG(old.st_mode)) {
        *error = path + ": cannot be written: " + KindOf(old.st_mode);
        return false;
    }
    std::error_code failure;
    std::filesystem::create_directories(target.parent_path(), failure);
    // Made anew under a name no one can guess (never a FIFO or a link someone left), and hidden,
    // so that no reader of the folder takes it for a settings file or a profile.
    std::string temporary =
        (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
    const int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        *error = path + ": cannot be written: " + std::strerror(errno);
        return false;
    }
    fchmod(fd, there ? (old.st_mode & 07777) : 0644);
    bool written = WriteAll(fd, text) && fsync(fd) == 0;
    const int writeError = errno;
    close(fd);
    if (!written || rename(temporary.c_str(), target.c_str()) != 0) {
        *error = path + ": cannot be written: " + std::strerror(written ? errno : writeError);
        unlink(temporary.c_str());
        return false;
    }
    return true;
}

ConfigText ReadConfigFile(const std::string& path, std::size_t most) {
    // Looked at before it is opened: opening a FIFO waits for a writer, and a device node may act.
    struct stat before {};
    if (stat(path.c_str(), &before) != 0) {
        if (errno == ENOENT) return {"", true, ""};
        return {"", false, Refused(path, std::strerror(errno))};
    }
    if (!S_ISREG(before.st_mode)) return {"", false, Refused(path, KindOf(before.st_mode))};
    if (static_cast<std::uintmax_t>(before.st_size) > most)
        return {"", false, Refused(path, TooLarge(most))};
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        if (errno == ENOENT) return {"", true, ""};
        return {"", false, Refused(path, std::strerror(errno))};
    }
    ConfigText result;
    struct stat opened {};
    // Swapped for something else between the look and the open: refused the same way.
    if (fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
        result.error = Refused(path, KindOf(opened.st_mode));
    } else {
        // Read to one byte past the bound, so that a file that grows meanwhile is caught too, in
        // pieces of about the file's size: most are far smaller than the bound.
        std::vector<char> buffer(
            std::clamp<std::size_t>(static_cast<std::size_t>(opened.st_size) + 1, 4096, 64 * 1024));
        for (;;) {
            const ssize_t n = read(fd, buffer.data(), buffer.size());
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                result.error = Refused(path, std::strerror(errno));
                break;
            }
            if (n == 0) break;
            result.text.append(buffer.data(), static_cast<std::size_t>(n));
            if (result.text.size() > most) {
                result.error = Refused(path, TooLarge(most));
                break;
            }
        }
    }
    close(fd);
    if (!result.error.empty()) result.text.clear();
    return result;
}

DepthProblem FindDepthProblem(std::string_view text, int most) {
    return DepthScan(text, most).Run();
}

}  // namespace platform
