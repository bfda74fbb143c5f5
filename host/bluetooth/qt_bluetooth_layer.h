#pragma once

#include <QBluetoothAddress>
#include <QBluetoothDeviceInfo>
#include <QBluetoothLocalDevice>
#include <QBluetoothSocket>
#include <QList>

#include <chrono>
#include <memory>

namespace quenla::host {

// The QtBluetooth calls the Linux Bluetooth layer makes: the local radio, a discovery of classic
// devices, pairing, and RFCOMM sockets to the Serial Port service, named by number. Its objects
// live on the thread that made the layer; waitForEvents runs that thread's events, so a fake can
// stand in where no radio exists and drive its own clock.
class QtBluetoothLayer {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    virtual ~QtBluetoothLayer() = default;

    // A valid local device that is not powered off.
    virtual bool radioPowered() = 0;
    virtual QBluetoothLocalDevice::Pairing pairingStatus(const QBluetoothAddress& address) = 0;
    virtual QList<QBluetoothAddress> connectedDevices() = 0;

    virtual void startDiscovery() = 0;
    // Finished, failed or stopped.
    virtual bool discoveryEnded() = 0;
    virtual void stopDiscovery() = 0;
    virtual QList<QBluetoothDeviceInfo> discoveredDevices() = 0;

    virtual int openSocket() = 0;
    virtual void connectToSerialPort(int socket, const QBluetoothAddress& address) = 0;
    virtual QBluetoothSocket::SocketState socketState(int socket) = 0;
    virtual QBluetoothSocket::SocketError socketError(int socket) = 0;
    // Bytes taken, or -1.
    virtual qint64 write(int socket, const char* data, qint64 length) = 0;
    virtual qint64 bytesToWrite(int socket) = 0;
    virtual void closeSocket(int socket) = 0;

    // Runs the thread's events until the layer reports something or the limit passes.
    virtual void waitForEvents(std::chrono::milliseconds limit) = 0;
    virtual TimePoint now() = 0;
};

// QtBluetooth itself, on the calling thread.
std::unique_ptr<QtBluetoothLayer> makeQtBluetoothLayer();

}  // namespace quenla::host
