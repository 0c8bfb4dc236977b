#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include "support/wine.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/resource.h>
#endif

namespace {

struct ToolRun {
    int exitCode = -1;
    QString err;
};

#if defined(_WIN32)
// A job that limits each of its processes' committed memory: the counterpart of RLIMIT_AS.
// The tool starts suspended and runs only once it is in the job.
class MemoryLimit {
public:
    MemoryLimit(QProcess& p, std::uint64_t bytes)
        : job_(CreateJobObjectW(nullptr, nullptr)) {
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION info{};
        info.BasicLimitInformation.LimitFlags =
            JOB_OBJECT_LIMIT_PROCESS_MEMORY | JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        info.ProcessMemoryLimit = static_cast<SIZE_T>(bytes);
        SetInformationJobObject(job_, JobObjectExtendedLimitInformation, &info, sizeof info);
        p.setCreateProcessArgumentsModifier([this](QProcess::CreateProcessArguments* a) {
            a->flags |= CREATE_SUSPENDED;
            started_ = a->processInformation;
        });
    }
    ~MemoryLimit() { CloseHandle(job_); }
    MemoryLimit(const MemoryLimit&) = delete;
    MemoryLimit& operator=(const MemoryLimit&) = delete;

    // After QProcess::start(): the tool joins the job and runs.
    void release() {
        if (started_ != nullptr && started_->hThread != nullptr) {
            AssignProcessToJobObject(job_, started_->hProcess);
            ResumeThread(started_->hThread);
        }
    }

private:
    HANDLE job_;
    PROCESS_INFORMATION* started_ = nullptr;
};
#else
class MemoryLimit {
public:
    MemoryLimit(QProcess& p, std::uint64_t bytes) {
        p.setChildProcessModifier([limit = static_cast<rlim_t>(bytes)] {
            const rlimit r{limit, limit};
            ::setrlimit(RLIMIT_AS, &r);
        });
    }
    void release() {}
};
#endif

// `memory`: a limit on the tool's memory, in bytes.
ToolRun render(const QStringList& args, const QString& dir,
               std::optional<std::uint64_t> memory = std::nullopt) {
    QProcess p;
    p.setWorkingDirectory(dir);
    std::optional<MemoryLimit> limit;
    if (memory) {
        limit.emplace(p, *memory);
    }
    p.start(QStringLiteral(LUMATAP_RENDER_TOOL), args);
    if (limit) {
        limit->release();
    }
    p.waitForFinished(60000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromLocal8Bit(p.readAllStandardError())};
}

QByteArray digest(const QString& path) {
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

const QStringList kValid = {QStringLiteral("--style"), QStringLiteral("equalizer"),
                            QStringLiteral("--keys"),  QStringLiteral("0:0x41,0.1:83"),
                            QStringLiteral("--at"),    QStringLiteral("0.3"),
                            QStringLiteral("--out"),   QStringLiteral("f.png")};

TEST(RenderTool, RejectsUnknownOptionsAndBadValuesWithAMessage) {
    QTemporaryDir dir;
    const std::vector<QStringList> cases = {
        {QStringLiteral("--bogus")},
        {QStringLiteral("--size"), QStringLiteral("0x120")},
        {QStringLiteral("--size"), QStringLiteral("wide")},
        {QStringLiteral("--dpr"), QStringLiteral("0")},
        {QStringLiteral("--glow"), QStringLiteral("bright")},
        {QStringLiteral("--height-scale"), QStringLiteral("nan")},
        {QStringLiteral("--seed"), QStringLiteral("-3")},
        {QStringLiteral("--theme"), QStringLiteral("nope")},
        {QStringLiteral("--simd"), QStringLiteral("mmx")},
    };
    for (const QStringList& extra : cases) {
        const ToolRun r = render(kValid + extra, dir.path());
        EXPECT_NE(r.exitCode, 0) << extra.join(u' ').toStdString();
        EXPECT_TRUE(r.err.contains(QStringLiteral("lumatap-render:"))) << r.err.toStdString();
    }
    // Options whose value must be replaced rather than added to.
    const std::vector<std::pair<int, QString>> replaced = {
        {1, QStringLiteral("nope")},        // style
        {3, QStringLiteral("0:0x141")},     // key code above 255
        {3, QStringLiteral("1:65,0.5:66")}, // keys out of order
        {3, QStringLiteral("0.5")},         // no code
        {5, QStringLiteral("0.1,0.2")},     // several times, no %t
        {5, QStringLiteral("-1")},
    };
    for (const auto& [index, value] : replaced) {
        QStringList args = kValid;
        args[index] = value;
        EXPECT_NE(render(args, dir.path()).exitCode, 0) << value.toStdString();
    }
    // Size and ratio each within range, the bitmap they make too large: 17 GB in all, a side
    // of 32768 pixels, 75 Mpx in all. Refused before any of it is allocated.
    const std::vector<std::pair<QString, QString>> tooLarge = {
        {QStringLiteral("16384x4096"), QStringLiteral("8")},
        {QStringLiteral("16384x120"), QStringLiteral("2")},
        {QStringLiteral("8192x4096"), QStringLiteral("1.5")},
    };
    for (const auto& [size, ratio] : tooLarge) {
        const ToolRun r = render(
            kValid + QStringList{QStringLiteral("--size"), size, QStringLiteral("--dpr"), ratio},
            dir.path());
        EXPECT_EQ(r.exitCode, 2) << size.toStdString();
        EXPECT_TRUE(r.err.contains(QStringLiteral("bitmap"))) << r.err.toStdString();
    }
    QStringList missing = kValid.mid(2);
    EXPECT_NE(render(missing, dir.path()).exitCode, 0) << "--style is required";
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("f.png"))));
}

// A bitmap within the bounds that memory cannot hold is reported as what it is.
TEST(RenderTool, ReportsAnAllocationFailureAsSuch) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer needs more address space than the limit leaves";
#else
    if (lumatap::test::underWine()) {
        GTEST_SKIP() << "Wine does not enforce a job's memory limit";
    }
    QTemporaryDir dir;
    const std::uint64_t limit = std::uint64_t{384} << 20; // the tool itself needs about 100 MiB
    QStringList args = kValid;
    ASSERT_EQ(render(args, dir.path(), limit).exitCode, 0) << "a small band fits";
    args << QStringLiteral("--size") << QStringLiteral("16384x4096");
    const ToolRun r = render(args, dir.path(), limit);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(r.err.contains(QStringLiteral("out of memory"))) << r.err.toStdString();
    EXPECT_FALSE(r.err.contains(QStringLiteral("cannot write"))) << r.err.toStdString();
#endif
}

TEST(RenderTool, WritesOneFramePerTimeThatASeedRepeats) {
    QTemporaryDir dir;
    const QStringList args = {
        QStringLiteral("--style"),       QStringLiteral("equalizer"), QStringLiteral("--keys"),
        QStringLiteral("0:65,0.2:0x20"), QStringLiteral("--at"),      QStringLiteral("0.25,3.45"),
        QStringLiteral("--dpr"),         QStringLiteral("2"),         QStringLiteral("--size"),
        QStringLiteral("400x40"),        QStringLiteral("--out"),     QStringLiteral("a-%t.png")};
    ASSERT_EQ(render(args, dir.path()).exitCode, 0);
    const QImage shot(dir.filePath(QStringLiteral("a-250.png")));
    ASSERT_EQ(shot.size(), QSize(800, 80));
    ASSERT_TRUE(shot.hasAlphaChannel());
    // Lit around the keys; the deep corner far from both keys stays fully transparent.
    EXPECT_GT(qAlpha(shot.pixel(400, 2)), 100);
    EXPECT_EQ(qAlpha(shot.pixel(799, 79)), 0);
    // 3.25 s after the last key the loop has stopped and cleared the band.
    const QImage idle(dir.filePath(QStringLiteral("a-3450.png")));
    ASSERT_EQ(idle.size(), QSize(800, 80));
    bool anyLit = false;
    for (int y = 0; y < idle.height(); ++y) {
        for (int x = 0; x < idle.width(); ++x) {
            anyLit = anyLit || qAlpha(idle.pixel(x, y)) != 0;
        }
    }
    EXPECT_FALSE(anyLit);

    // The same seed draws the same sparks; another seed others.
    QTemporaryDir again;
    ASSERT_EQ(render(args, again.path()).exitCode, 0);
    EXPECT_EQ(digest(again.filePath(QStringLiteral("a-250.png"))),
              digest(dir.filePath(QStringLiteral("a-250.png"))));
    QTemporaryDir other;
    ASSERT_EQ(
        render(args + QStringList{QStringLiteral("--seed"), QStringLiteral("2")}, other.path())
            .exitCode,
        0);
    EXPECT_NE(digest(other.filePath(QStringLiteral("a-250.png"))),
              digest(dir.filePath(QStringLiteral("a-250.png"))));
}

} // namespace
