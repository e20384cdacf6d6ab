/*
 * Turns the settings map into the bytes of the file and back. Decode calls RecordReader once per
 * record; its small methods read one item each, and the first false travels up through the &&
 * chains to Decode, which keeps the records before it and reports the reason. Encode writes the
 * same fields in the same order through QDataStream, so a change of layout has to be made in
 * Record and Encode together. Inspect runs one after the other.
 */
#include "DrawerConfigFormat.h"

#include <algorithm>

#include <QDataStream>

#include "ByteReader.h"
#include "DrawerConfigInspect.h"

bool DrawerSetting::operator==(const DrawerSetting& other) const
{
    // QString's == ignores null against empty; the file does not.
    const auto same = [](const DrawerKey& a, const DrawerKey& b) {
        // A null string is stored with the length 0xFFFFFFFF and an empty one with 0, so settings
        // that differ only in this give different bytes.
        return a == b && a.first.isNull() == b.first.isNull() && a.second.isNull() == b.second.isNull();
    };
    const auto sameList = [&same](const std::list<DrawerKey>& a, const std::list<DrawerKey>& b) {
        // The size test comes first: this form of std::equal takes no end for b and would run past
        // a shorter list.
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), same);
    };
    return kShown == other.kShown && kVolShown == other.kVolShown && tspShown == other.tspShown
           && tspVolShown == other.tspVolShown && same(kDrawer, other.kDrawer)
           && same(kVolDrawer, other.kVolDrawer) && same(tspDrawer, other.tspDrawer)
           && same(tspVolDrawer, other.tspVolDrawer) && sameList(kIndiDrawers, other.kIndiDrawers)
           && sameList(secondKeys, other.secondKeys) && sameList(thirdKeys, other.thirdKeys);
}

namespace DrawerConfigFormat {

namespace {

constexpr uint32_t NULL_STRING = 0xFFFFFFFFu;

class RecordReader
{
public:
    RecordReader(const uint8_t* data, std::size_t size) : m_in(data, size) {}

    bool AtEnd() const { return m_in.AtEnd(); }
    std::size_t Position() const { return m_in.Position(); }
    const std::string& Error() const { return m_error; }

    // The && chain reads the fields in file order, flags last, and stops at the first failure,
    // leaving setting partly filled.
    bool Record(int32_t& kind, DrawerSetting& setting)
    {
        uint32_t rawKind = 0;
        if (!m_in.ReadU32BE(rawKind))
            return fail("cut inside a market kind");
        kind = static_cast<int32_t>(rawKind);
        return Key(setting.kDrawer) && Key(setting.kVolDrawer) && Key(setting.tspDrawer)
               && Key(setting.tspVolDrawer) && List(setting.kIndiDrawers) && List(setting.secondKeys)
               && List(setting.thirdKeys) && Flag(setting.kShown) && Flag(setting.kVolShown)
               && Flag(setting.tspShown) && Flag(setting.tspVolShown);
    }

private:
    bool fail(const char* what)
    {
        if (m_error.empty())
            m_error = std::string(what) + " at byte " + std::to_string(m_in.Position());
        return false;
    }

    bool Text(QString& out)
    {
        uint32_t bytes = 0;
        if (!m_in.ReadU32BE(bytes))
            return fail("cut inside a text length");
        // Tested before the parity check, because 0xFFFFFFFF is odd and would be refused there.
        if (bytes == NULL_STRING) {
            out = QString();
            return true;
        }
        if (bytes % 2 != 0)
            return fail("odd text length");
        // Checked before the string is allocated, so a damaged length cannot ask for gigabytes.
        if (!m_in.Has(bytes))
            return fail("text longer than the file");
        const uint8_t* text = m_in.Current();
        QString decoded(static_cast<int>(bytes / 2), Qt::Uninitialized);
        // High byte first: 0x00 0x41 becomes 0x0041, the letter A.
        for (uint32_t i = 0; i < bytes / 2; ++i)
            decoded[static_cast<int>(i)] = QChar(static_cast<ushort>((text[2 * i] << 8) | text[2 * i + 1]));
        m_in.Skip(bytes);
        out = std::move(decoded);
        return true;
    }

    bool Key(DrawerKey& key) { return Text(key.first) && Text(key.second); }

    bool List(std::list<DrawerKey>& keys)
    {
        uint32_t count = 0;
        if (!m_in.ReadU32BE(count))
            return fail("cut inside a list count");
        if (count > MAX_LIST_KEYS)
            return fail("list count above the limit");
        for (uint32_t i = 0; i < count; ++i) {
            DrawerKey key;
            if (!Key(key))
                return false;
            // Appends, so the list must arrive empty; Decode passes a new DrawerSetting for each
            // record.
            keys.push_back(std::move(key));
        }
        return true;
    }

    bool Flag(bool& value)
    {
        uint8_t byte = 0;
        if (!m_in.ReadU8(byte))
            return fail("cut inside a flag");
        if (byte > 1)
            return fail("flag neither 0 nor 1");
        value = byte == 1;
        return true;
    }

    ByteReader m_in;
    std::string m_error;
};

} // namespace

DecodeResult Decode(const uint8_t* data, std::size_t size)
{
    DecodeResult result;
    RecordReader reader(data, size);
    // Empty input gives no records and counts as complete. The shortest record takes 52 bytes: 4
    // for the kind, 32 for eight text lengths, 12 for three list counts and 4 for the flags.
    while (!reader.AtEnd()) {
        int32_t kind = 0;
        DrawerSetting setting;
        if (!reader.Record(kind, setting)) {
            // A half-read record never replaces what the side had.
            result.complete = false;
            result.error = reader.Error();
            break;
        }
        result.records.emplace_back(kind, std::move(setting));
    }
    return result;
}

QByteArray Encode(const std::map<int, DrawerSetting>& settings)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // Fixes the layout whatever Qt version the program is built with; the reader above expects
    // this one.
    out.setVersion(QDataStream::Qt_4_6);
    const auto key = [&out](const DrawerKey& k) { out << k.first << k.second; };
    const auto list = [&out, &key](const std::list<DrawerKey>& keys) {
        // The cast fixes the count at the four bytes that List reads.
        out << static_cast<quint32>(keys.size());
        for (const DrawerKey& k : keys)
            key(k);
    };
    // The map iterates by ascending kind, so equal settings give equal bytes.
    for (const auto& [kind, setting] : settings) {
        out << static_cast<qint32>(kind);
        key(setting.kDrawer);
        key(setting.kVolDrawer);
        key(setting.tspDrawer);
        key(setting.tspVolDrawer);
        list(setting.kIndiDrawers);
        list(setting.secondKeys);
        list(setting.thirdKeys);
        out << setting.kShown << setting.kVolShown << setting.tspShown << setting.tspVolShown;
    }
    return bytes;
}

} // namespace DrawerConfigFormat

namespace DrawerConfigFormat {

Inspection Inspect(const uint8_t* data, std::size_t size)
{
    const DecodeResult result = Decode(data, size);
    Inspection inspection;
    inspection.records = result.records.size();
    for (const auto& [kind, setting] : result.records) {
        // Each record is encoded by itself, since one map would merge repeated kinds and sort
        // them; for undamaged input the result equals the input byte for byte.
        const QByteArray bytes = Encode({{kind, setting}});
        inspection.rewritten.append(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    }
    inspection.complete = result.complete;
    inspection.error = result.error;
    return inspection;
}

} // namespace DrawerConfigFormat
