#include "SoundPlayer.h"

#include <QFile>
#include <QSoundEffect>
#include <QUrl>

class SoundEffectPlayer::Effect final : public QSoundEffect
{
};

SoundEffectPlayer::SoundEffectPlayer() : m_effect(nullptr) {}

SoundEffectPlayer::~SoundEffectPlayer() { delete m_effect; }

namespace {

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

void SoundEffectPlayer::Play(const QString& path, int loops)
{
    if (logTestSound(path + QLatin1Char('\t') + QString::number(loops)))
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
