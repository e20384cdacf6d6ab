#pragma once
// The four-field IPv4 address control: fields of 0 to 255 that may stay
// blank, dots between them, one sunken frame around all. A dot or a third
// digit moves on to the next field, Backspace in an empty field back to the
// previous one. GUI thread only.

#include <array>
#include <string>

#include <QFrame>

class QLineEdit;

class IPAddressEdit final : public QFrame
{
    Q_OBJECT

public:
    static constexpr int FIELDS = 4;
    static constexpr int BLANK = -1;

    explicit IPAddressEdit(QWidget* parent);

    // Each field's value, BLANK for an empty one.
    std::array<int, FIELDS> Fields() const;
    // How many fields are not blank.
    int FilledCount() const;
    // The field's editor, for focus and tests; REQUIRES: 0 <= index < FIELDS.
    QLineEdit* Field(int index) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void layOut();

    std::array<QLineEdit*, FIELDS> m_fields{};
    std::array<QWidget*, FIELDS - 1> m_dots{};
};

// The dotted text of four fields, a blank one counting as 0; empty when all
// four are blank. Fields outside 0-255 make it empty too.
std::string AddressOfFields(const std::array<int, IPAddressEdit::FIELDS>& fields);
