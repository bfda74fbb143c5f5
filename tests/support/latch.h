#pragma once

#include <QObject>

namespace quenla::test {

// Holds a call until opened: the held code awaits `opened` while `isOpen` is false.
class Latch : public QObject {
    Q_OBJECT
public:
    void open() {
        isOpen = true;
        emit opened();
    }
    bool isOpen = false;
signals:
    void opened();
};

}  // namespace quenla::test
