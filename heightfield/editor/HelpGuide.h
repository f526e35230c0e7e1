#pragma once
// "Help Guide": one page per group of height tools, shown beside the editor
// (not modal) on the page of the tool in use.
#include <QDialog>

class QLabel;
class QStackedWidget;

namespace o4 {

class TFHelpGuide : public QDialog {
public:
    explicit TFHelpGuide(QWidget* parent = nullptr);
    static constexpr int PageCount = 6;
    void ShowPage(int page); // pages outside 0 .. PageCount - 1 show the first
    int CurrentPage() const;
    QString PageTitle(int page) const;

private:
    QStackedWidget* m_pages;
    QLabel* m_titles[PageCount] = {};
};

} // namespace o4
