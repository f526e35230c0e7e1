#pragma once
// Pieces shared by the main window's small dialogs: a comment memo bound to a
// text column, and a number edit that keeps the stored value exactly until
// the user changes it.
#include "app/editors/o3dbcontrols.h"

#include <QPlainTextEdit>

namespace o4 {

// Shows and edits one text column of a dataset's current row; typing puts the
// row into edit state, the owner of the row posts or cancels it.
class TDBMemo : public QPlainTextEdit {
public:
    explicit TDBMemo(const QString& field, QWidget* parent = nullptr);
    TFieldDataLink DataLink;

private:
    void Load();
};

// A number edit whose display is rounded to its decimals while Value() keeps
// what was set, so that OK without a change writes the stored value back
// unchanged.
class TExactSpinEdit : public o4ui::TNumberEdit {
public:
    TExactSpinEdit(int decimals, QWidget* parent = nullptr);
    void SetValue(double value); // shown rounded, kept exactly
    // The kept value while the edit still shows what SetValue put there, else
    // what the user entered.
    double Value() const { return value() == m_shown ? m_value : value(); }

private:
    double m_value = 0;
    double m_shown = 0;
};

} // namespace o4
