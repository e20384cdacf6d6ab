// Where web plug-in libraries are read from: a stub library that marks its
// loading, planted in ~/.mozilla/plugins, $MOZ_PLUGIN_PATH and
// $QTWEBKIT_PLUGIN_PATH, is never loaded by the application (a page that
// embeds a plug-in type and reads navigator.plugins, plug-ins on), nor in
// the application folder itself; the same stub in its "/webplugins" is. The probe program runs
// from a folder of its own, which is its application folder.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "SanitizerBuild.h"

namespace WebPluginSearchPath_test {
namespace {

const QString STUB = QStringLiteral("libdvstub.so");

struct ProbeRun
{
    int exitCode = -1;
    QString output;
};

class WebPluginSearchPathTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_root.isValid());
        for (const char* folder : {"app", "home/.mozilla/plugins", "moz", "qtwebkit", "xdg/config", "xdg/data",
                                   "xdg/cache", "xdg/runtime"})
            ASSERT_TRUE(QDir().mkpath(path(QLatin1String(folder))));
        QFile::setPermissions(path(QStringLiteral("xdg/runtime")),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        ASSERT_TRUE(QFile::copy(QStringLiteral(DV_WEBPLUGIN_PROBE), probe()));
        for (const QString& folder : foreignFolders())
            plant(folder);
    }

    QString path(const QString& relative) const { return m_root.path() + QLatin1Char('/') + relative; }
    QString probe() const { return path(QStringLiteral("app/webplugin_probe")); }
    QStringList foreignFolders() const
    {
        return {path(QStringLiteral("home/.mozilla/plugins")), path(QStringLiteral("moz")),
                path(QStringLiteral("qtwebkit"))};
    }

    void plant(const QString& folder)
    {
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_TRUE(QFile::copy(QStringLiteral(DV_STUB_WEBPLUGIN), folder + QLatin1Char('/') + STUB));
    }
    static bool loadedFrom(const QString& folder) { return QFile::exists(folder + QLatin1Char('/') + STUB + QStringLiteral(".loaded")); }

    ProbeRun run()
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), path(QStringLiteral("home")));
        environment.insert(QStringLiteral("MOZ_PLUGIN_PATH"), path(QStringLiteral("moz")));
        environment.insert(QStringLiteral("QTWEBKIT_PLUGIN_PATH"), path(QStringLiteral("qtwebkit")));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), path(QStringLiteral("xdg/config")));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), path(QStringLiteral("xdg/data")));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), path(QStringLiteral("xdg/cache")));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), path(QStringLiteral("xdg/runtime")));
        // The sanitizer build: the engine's and the bus's own leaks at exit
        // are no finding of this test (the test programs suppress them).
        const QString asan = environment.value(QStringLiteral("ASAN_OPTIONS"));
        environment.insert(QStringLiteral("ASAN_OPTIONS"),
                           asan + (asan.isEmpty() ? QString() : QStringLiteral(":")) + QStringLiteral("detect_leaks=0"));
        QProcess process;
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(probe(), {});
        ProbeRun result;
        if (!process.waitForFinished(60000)) {
            process.kill();
            process.waitForFinished();
            return result;
        }
        result.exitCode = process.exitCode();
        result.output = QString::fromLocal8Bit(process.readAllStandardOutput());
        return result;
    }

    QTemporaryDir m_root;
};

TEST_F(WebPluginSearchPathTest, ForeignFoldersAreNeverReadAndWebpluginsIs)
{
    const ProbeRun foreign = run();
    ASSERT_EQ(foreign.exitCode, 0) << foreign.output.toStdString();
    EXPECT_TRUE(foreign.output.contains(QStringLiteral("plugins "))) << foreign.output.toStdString();
    // HOME is the user's again once the application object is built.
    EXPECT_TRUE(foreign.output.contains(QStringLiteral("home ") + path(QStringLiteral("home")) + QLatin1Char('\n')))
        << foreign.output.toStdString();
    for (const QString& folder : foreignFolders())
        EXPECT_FALSE(loadedFrom(folder)) << folder.toStdString();

#if defined(DV_TEST_SANITIZED)
    // The engine opens plug-in libraries with RTLD_DEEPBIND, which the
    // sanitizer runtime refuses by ending the process: no load to see here.
    return;
#endif
    // Only its "/webplugins": the application folder itself holds the
    // program's own libraries.
    plant(path(QStringLiteral("app")));
    const QString own = path(QStringLiteral("app/webplugins"));
    plant(own);
    const ProbeRun webplugins = run();
    ASSERT_EQ(webplugins.exitCode, 0) << webplugins.output.toStdString();
    EXPECT_TRUE(loadedFrom(own));
    EXPECT_FALSE(loadedFrom(path(QStringLiteral("app"))));
    for (const QString& folder : foreignFolders())
        EXPECT_FALSE(loadedFrom(folder)) << folder.toStdString();
}

} // namespace
} // namespace WebPluginSearchPath_test
