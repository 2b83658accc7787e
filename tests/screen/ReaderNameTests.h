#pragma once

#include <memory>

#include <QObject>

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
    void cleanupTestCase();
    void everyComboBoxIsLabelledByItsName();

private:
    std::unique_ptr<ShownMainWindow> shown_;
};

}  // namespace nudgerly::test
