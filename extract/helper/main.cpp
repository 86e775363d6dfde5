// trelvane-extract: reads jobs from stdin and answers each with one frame on stdout. It runs every
// reader of outside files, so a file that crashes or exhausts a reader takes only this process down;
// the program restarts it. Limits: address space, CPU time per job, no core files, and (where the
// kernel offers Landlock) no writes outside its private temporary folder.
#include "extract/CDocumentExtractor.h"
#include "extract/ExtractTypes.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/landlock.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

// Newer than the kernel headers of Debian 12; the kernel reports whether it knows it.
#ifndef LANDLOCK_ACCESS_FS_TRUNCATE
#define LANDLOCK_ACCESS_FS_TRUNCATE (1ULL << 14)
#endif

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TRELVANE_ADDRESS_SANITIZER 1
#endif
#endif

using namespace Qt::StringLiterals;

namespace {

constexpr rlim_t kAddressSpace = 3ULL * 1024 * 1024 * 1024;
constexpr rlim_t kCpuSecondsPerJob = 60;
// Converters write their temporary files into the private folder; nothing needs more than this.
constexpr rlim_t kMaxFileWrite = 1024ULL * 1024 * 1024;

void SetLimit(int resource, rlim_t value)
{
    rlimit limit{value, value};
    setrlimit(resource, &limit);
}

rlim_t CpuSecondsUsed()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<rlim_t>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + 1);
}

// Each job gets its own CPU budget: the soft limit moves on, SIGXCPU ends a job that overruns.
void AllowCpuForOneJob(rlim_t seconds)
{
    rlimit limit{};
    getrlimit(RLIMIT_CPU, &limit);
    limit.rlim_cur = CpuSecondsUsed() + seconds;
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_cur > limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
    }
    setrlimit(RLIMIT_CPU, &limit);
}

// Writes, creations and removals anywhere but the private folder are refused for this process and
// the converters it starts. An older kernel without Landlock keeps only the other limits.
bool RestrictWrites(const QByteArray& folder)
{
    const __u64 writeRights = LANDLOCK_ACCESS_FS_WRITE_FILE | LANDLOCK_ACCESS_FS_REMOVE_DIR |
                              LANDLOCK_ACCESS_FS_REMOVE_FILE | LANDLOCK_ACCESS_FS_MAKE_CHAR |
                              LANDLOCK_ACCESS_FS_MAKE_DIR | LANDLOCK_ACCESS_FS_MAKE_REG |
                              LANDLOCK_ACCESS_FS_MAKE_SOCK | LANDLOCK_ACCESS_FS_MAKE_FIFO |
                              LANDLOCK_ACCESS_FS_MAKE_BLOCK | LANDLOCK_ACCESS_FS_MAKE_SYM;
    const long abi = syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
    if (abi < 1) {
        return false;
    }
    // Truncating a file by name is a right of its own from the third version on.
    const __u64 rights = writeRights | (abi >= 3 ? LANDLOCK_ACCESS_FS_TRUNCATE : 0) |
                         (abi >= 2 ? LANDLOCK_ACCESS_FS_REFER : 0);
    landlock_ruleset_attr ruleset{};
    ruleset.handled_access_fs = rights;
    const int rulesetFd =
        static_cast<int>(syscall(SYS_landlock_create_ruleset, &ruleset, sizeof(ruleset), 0));
    if (rulesetFd < 0) {
        return false;
    }
    landlock_path_beneath_attr beneath{};
    beneath.allowed_access = rights;
    beneath.parent_fd = open(folder.constData(), O_PATH | O_CLOEXEC);
    // The converters' unwanted output goes to /dev/null, which is opened for writing like a file.
    landlock_path_beneath_attr discard{};
    discard.allowed_access = LANDLOCK_ACCESS_FS_WRITE_FILE | (abi >= 3 ? LANDLOCK_ACCESS_FS_TRUNCATE : 0);
    discard.parent_fd = open("/dev/null", O_PATH | O_CLOEXEC);
    const bool ok =
        beneath.parent_fd >= 0 &&
        syscall(SYS_landlock_add_rule, rulesetFd, LANDLOCK_RULE_PATH_BENEATH, &beneath, 0) == 0 &&
        (discard.parent_fd < 0 ||
         syscall(SYS_landlock_add_rule, rulesetFd, LANDLOCK_RULE_PATH_BENEATH, &discard, 0) == 0) &&
        prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && syscall(SYS_landlock_restrict_self, rulesetFd, 0) == 0;
    for (const int fd : {beneath.parent_fd, discard.parent_fd}) {
        if (fd >= 0) {
            close(fd);
        }
    }
    close(rulesetFd);
    return ok;
}

bool ReadExactly(char* buffer, size_t size)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t n = read(STDIN_FILENO, buffer + done, size - done);
        if (n <= 0) {
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

bool WriteAll(const QByteArray& data)
{
    qsizetype done = 0;
    while (done < data.size()) {
        const ssize_t n =
            write(STDOUT_FILENO, data.constData() + done, static_cast<size_t>(data.size() - done));
        if (n <= 0) {
            return false;
        }
        done += n;
    }
    return true;
}

// False at the end of input or on a frame that is not ours.
bool ReadRequest(ExtractRequest* request)
{
    char header[8];
    if (!ReadExactly(header, sizeof(header)) || std::memcmp(header, "TRVX", 4) != 0) {
        return false;
    }
    const quint32 size = (quint32(uchar(header[4])) << 24) | (quint32(uchar(header[5])) << 16) |
                         (quint32(uchar(header[6])) << 8) | quint32(uchar(header[7]));
    if (size > 1024 * 1024) {
        return false;
    }
    QByteArray payload(static_cast<qsizetype>(size), Qt::Uninitialized);
    return ReadExactly(payload.data(), size) && ExtractFrame::DecodeRequest(payload, request);
}

// Inputs that stand for a crashing and a hanging file in the tests of the restart logic, and one that
// tries to write where a hostile file would; honoured only when the helper was started with
// --test-inputs. Returns true when it answered the job itself.
bool RunTestInput(const QString& path, ExtractResult* result)
{
    if (path.startsWith(u"test:write:"_s)) {
        QFile file(path.mid(11));
        result->text = file.open(QIODevice::WriteOnly) ? u"written"_s : u"refused"_s;
        return true;
    }
    if (path == u"test:crash"_s) {
        std::abort();
    }
    if (path == u"test:hang"_s) {
        for (;;) {
            pause();
        }
    }
    if (path == u"test:spin"_s) {
        volatile unsigned long n = 0;
        for (;;) {
            n = n + 1;
        }
    }
    return false;
}

} // namespace

int main(int argc, char* argv[])
{
    SetLimit(RLIMIT_CORE, 0);
#if !defined(__SANITIZE_ADDRESS__) && !defined(TRELVANE_ADDRESS_SANITIZER)
    // The address sanitizer reserves terabytes of shadow memory; under it the other limits must do.
    SetLimit(RLIMIT_AS, kAddressSpace);
#endif
    SetLimit(RLIMIT_FSIZE, kMaxFileWrite);
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    const bool testInputs = args.contains(u"--test-inputs"_s);
    // The tests of the CPU limit lower it so that a spinning job ends within seconds; it can never
    // be raised, and outside the tests it is not read at all.
    rlim_t cpuSeconds = kCpuSecondsPerJob;
    if (testInputs && args.contains(u"--cpu-seconds"_s)) {
        const int asked = args.value(args.indexOf(u"--cpu-seconds"_s) + 1).toInt();
        cpuSeconds = std::clamp<rlim_t>(static_cast<rlim_t>(std::max(asked, 1)), 1, kCpuSecondsPerJob);
    }
    // The program makes the private folder and removes it after this process ends: once writes are
    // restricted, this process could not remove the folder itself.
    QString folder = args.value(args.indexOf(u"--work"_s) + 1);
    QTemporaryDir own;
    if (!args.contains(u"--work"_s) || !QFileInfo(folder).isDir()) {
        if (!own.isValid()) {
            return 2;
        }
        folder = own.path();
    }
    RestrictWrites(QFile::encodeName(folder));
    const CDocumentExtractor extractor(folder);
    ExtractRequest request;
    while (ReadRequest(&request)) {
        AllowCpuForOneJob(cpuSeconds);
        ExtractResult result;
        if (!testInputs || !RunTestInput(request.path, &result)) {
            result = extractor.Extract(request);
        }
        if (!WriteAll(ExtractFrame::Wrap(ExtractFrame::EncodeResult(result)))) {
            break;
        }
    }
    return 0;
}
