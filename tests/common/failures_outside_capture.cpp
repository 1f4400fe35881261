// GoogleTest prints a failure to standard output as it happens, and many tests capture standard
// output to read what the system printed: a failure inside such a capture went away with it, and the
// test failed without a word. Linked into every test program, this listener repeats a failure on the
// program's own standard error whenever standard output is not where it was at the start.
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

namespace {

struct FileId {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileId&) const = default;
};

FileId file_of(int fd) {
    struct stat st {};
    if (fstat(fd, &st) != 0) return {};
    return {st.st_dev, st.st_ino};
}

class FailuresOutsideCapture : public testing::EmptyTestEventListener {
public:
    FailuresOutsideCapture() : stdout_at_start_(file_of(STDOUT_FILENO)), stderr_(dup(STDERR_FILENO)) {}

    void OnTestPartResult(const testing::TestPartResult& result) override {
        if (!result.failed() || stderr_ < 0 || file_of(STDOUT_FILENO) == stdout_at_start_) return;
        std::string text = "(a failure while standard output was captured)\n";
        if (result.file_name() != nullptr)
            text += std::string(result.file_name()) + ":" + std::to_string(result.line_number()) + ": ";
        text += "Failure\n";
        text += result.message();
        text += "\n";
        for (std::size_t at = 0; at < text.size();) {
            const ssize_t n = write(stderr_, text.data() + at, text.size() - at);
            if (n <= 0) break;
            at += static_cast<std::size_t>(n);
        }
    }

private:
    FileId stdout_at_start_;
    int stderr_;
};

// Before main: the listener list belongs to the one UnitTest instance, which InitGoogleTest keeps.
const bool registered = [] {
    testing::UnitTest::GetInstance()->listeners().Append(new FailuresOutsideCapture);
    return true;
}();

} // namespace
