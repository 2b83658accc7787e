#pragma once

#include <memory>
#include <string_view>

#include <QObject>

#include "state/Section.h"

#include "ReaderBus.h"

namespace nudgerly::test {

struct ShownMainWindow;

// What a screen reader hears of the main window, read over the desktop's accessibility bus (AT-SPI)
// from the program's own bridge, as a screen reader reads it.
class ReaderNameTests : public QObject {
    Q_OBJECT

public:
    ReaderNameTests();
    ~ReaderNameTests() override;

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void everyComboBoxSpeaksItsLabelAndValue();
    void tabWalksEachPage_data();
    void tabWalksEachPage();
    void sidebarArrowsReachEveryRowWithItsCount();
    void queueListSaysItsCurrentRowOnTabIn();
    void focusStaysWhereAButtonWas();
    void feedbackKeepsItsLayoutAsItsHintGoes();
    void queueListShowsTheFirstRowsTitle();

private:
    // A key pressed (to `to`, else to the control with focus), a control given focus, a state shown,
    // each with everything it brought handled.
    void press(Qt::Key key, QWidget* to = nullptr);
    void focus(QWidget& control);
    void showPage(std::string_view fixture, Section section);
    // What the reader says of the control that has focus now.
    QString heardFocus();

    std::unique_ptr<ShownMainWindow> shown_;
    ReaderBus reader_;
};

}  // namespace nudgerly::test
