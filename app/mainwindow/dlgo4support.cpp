#include "app/mainwindow/dlgo4support.h"

#include "common/dglerror.h"
#include "platform/db/DbDataset.h"


namespace o4 {

TDBMemo::TDBMemo(const QString& field, QWidget* parent)
    : QPlainTextEdit(parent), DataLink(field, [this] { Load(); }) {
    setObjectName(field);
    setReadOnly(true); // until a row is bound
    setTabChangesFocus(true); // a note has no use for tab characters; Tab goes on to the buttons
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        if (DataLink.Loading()) return;
        try {
            if (o4db::TField* f = DataLink.EditField()) f->SetAsString(toPlainText());
        } catch (const std::exception& e) {
            ReportError("E0000", "TDBMemo.Change", QString::fromUtf8(e.what()));
        }
    });
}

void TDBMemo::Load() {
    const o4db::TField* f = DataLink.Field();
    const QString text = f ? f->AsString() : QString();
    if (text != toPlainText()) setPlainText(text);
    // Without a row there is nothing to write the typing into.
    setReadOnly(!f);
}

TExactSpinEdit::TExactSpinEdit(int decimals, QWidget* parent) : o4ui::TNumberEdit(parent) {
    setDecimals(decimals);
    setRange(0.0, 1e9); // non-negative; a finite top keeps the edit narrow
}

void TExactSpinEdit::SetValue(double value) {
    setValue(value);
    m_value = value;
    m_shown = this->value();
}

} // namespace o4
