#include "SoundPlayer.h"

#include <QFile>
#include <QFileInfo>
#include <QSoundEffect>
#include <QUrl>

#include "ProgramStatics.h"

class SoundEffectPlayer::Effect final : public QSoundEffect
{
};

SoundEffectPlayer::SoundEffectPlayer() : m_effect(nullptr) {}

SoundEffectPlayer::~SoundEffectPlayer() { delete m_effect; }

namespace {

constexpr std::string_view LogTag = "SoundPlayer";

// Looked at once per program: without a server every effect made would only
// fill stderr with the sound backend's complaints.
bool soundsPlay()
{
    static const bool reachable = [] {
        const bool found = SoundEffectPlayer::SoundServerReachable();
        if (!found)
            ELLOG_INFO("No sound server: the program plays no sounds");
        return found;
    }();
    return reachable;
}

// With DV_TEST_SOUND_LOG naming a file, nothing plays: each call is appended
// to it ("path<TAB>loops" or "stop"), for the tests that drive the program.
bool logTestSound(const QString& line)
{
    static const QString file = QString::fromLocal8Bit(qgetenv("DV_TEST_SOUND_LOG"));
    if (file.isEmpty())
        return false;
    QFile log(file);
    if (log.open(QIODevice::Append))
        log.write((line + QLatin1Char('\n')).toUtf8());
    return true;
}

} // namespace

bool SoundEffectPlayer::SoundServerReachable()
{
    if (!qEnvironmentVariableIsEmpty("PULSE_SERVER"))
        return true;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo::exists(runtime + QStringLiteral("/pulse/native")))
        return true;
    return QFileInfo::exists(QStringLiteral("/run/pulse/native")) || QFileInfo::exists(QStringLiteral("/var/run/pulse/native"));
}

void SoundEffectPlayer::Play(const QString& path, int loops)
{
    if (logTestSound(path + QLatin1Char('\t') + QString::number(loops)))
        return;
    if (!soundsPlay())
        return;
    // Made on first use, on the GUI thread that plays it.
    if (m_effect == nullptr)
        m_effect = new Effect();
    m_effect->stop();
    m_effect->setSource(QUrl::fromLocalFile(path));
    m_effect->setLoopCount(loops);
    m_effect->play();
}

void SoundEffectPlayer::Stop()
{
    if (logTestSound(QStringLiteral("stop")))
        return;
    if (m_effect != nullptr)
        m_effect->stop();
}
