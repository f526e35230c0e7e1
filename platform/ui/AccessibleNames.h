#pragma once
// Names a screen reader says for controls whose caption stands beside them,
// and for read-outs whose text alone does not say what it is.
#include <QString>

class QAbstractButton;
class QFormLayout;
class QLabel;
class QWidget;

namespace o4ui {

// Text as read: "&&" is one "&", a single "&" marks the mnemonic.
QString WithoutMnemonic(const QString& text);

// A caption as it is spoken: no mnemonic '&', no closing colon, no edge spaces.
QString SpokenCaption(const QString& caption);

// Label names Field: it becomes the label's buddy and gives it its name, and
// comes just before it among the reader's nodes. A button beside the field
// whose caption says nothing ("...") is named for the choice it opens,
// "Choose <caption>"; one with a caption of its own keeps it.
void NameByLabel(QLabel* label, QWidget* field, QAbstractButton* beside = nullptr);

// A form row of Field and the button beside it under Caption's label, named
// as above. Qt names the field of a row only when it stands there alone.
void AddFieldRow(QFormLayout* form, const QString& caption, QWidget* field, QAbstractButton* beside);

// Every labelled row of Window's form layouts: the label comes just before its
// field among the reader's nodes. Qt makes a row's label when the row is added,
// after a field made beforehand. Call it once the window is built.
void LabelsBeforeFields(QWidget* window);

// Label shows a value (a status, a coordinate): a reader hears Caption and,
// while the label shows text, ": " and that text, as the text changes. Call
// it once the label is made.
void NameReadout(QLabel* label, const QString& caption);
// The same with the caption a label beside it shows, which then comes just
// before it among the reader's nodes.
void NameReadout(QLabel* label, QLabel* caption);

} // namespace o4ui
