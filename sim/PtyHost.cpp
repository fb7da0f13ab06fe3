// SPDX-License-Identifier: GPL-3.0-or-later
#include "PtyHost.h"

// The kernel's termios2 is needed to read back rates such as 125000 that QSerialPort sets through
// BOTHER; it clashes with <termios.h>, so this file uses the kernel's definitions only.
#include <asm/termbits.h>
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <deque>

namespace {

constexpr quint64 kBitsPerByte = 10;
// Bytes of one reply that fall due within this window go out in one write, at the moment the
// last of them is due: a USB adapter hands bytes over in packets too (64 bytes take 11 ms at
// 57600 baud). Writing each byte on its own would wake the program several thousand times a
// second; only the last byte of a reply decides when the program can go on, and it is never late.
constexpr quint64 kChunkUs = 10'000;
constexpr int kReadChunk = 4096;

// Time the wire takes for `count` bytes, rounded up: never faster than the real one.
quint64 WireUs(quint64 count, qint32 rate) {
    return rate > 0 ? (count * kBitsPerByte * 1'000'000 + static_cast<quint64>(rate) - 1) /
                          static_cast<quint64>(rate)
                    : 0;
}

quint64 MonotonicUs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<quint64>(ts.tv_sec) * 1'000'000 + static_cast<quint64>(ts.tv_nsec) / 1000;
}

qint32 RateOfCode(tcflag_t code) {
    struct Entry {
        tcflag_t code;
        qint32 rate;
    };
    static constexpr Entry kRates[] = {
        {B50, 50},         {B75, 75},         {B110, 110},        {B134, 134},
        {B150, 150},       {B200, 200},       {B300, 300},        {B600, 600},
        {B1200, 1200},     {B1800, 1800},     {B2400, 2400},      {B4800, 4800},
        {B9600, 9600},     {B19200, 19200},   {B38400, 38400},    {B57600, 57600},
        {B115200, 115200}, {B230400, 230400}, {B460800, 460800},  {B500000, 500000},
        {B576000, 576000}, {B921600, 921600}, {B1000000, 1000000}};
    for (const Entry& entry : kRates) {
        if (entry.code == code) {
            return entry.rate;
        }
    }
    return 0;
}

qint32 LineRate(int fd) {
    struct termios2 tio {};
    if (fd < 0 || ioctl(fd, TCGETS2, &tio) != 0) {
        return 0;
    }
    const tcflag_t code = tio.c_cflag & CBAUD;
    if (code == BOTHER) {
        return static_cast<qint32>(tio.c_ospeed);
    }
    return RateOfCode(code);
}

// A terminal that nobody has configured yet would echo and translate line ends.
void MakeRaw(int fd) {
    struct termios2 tio {};
    if (ioctl(fd, TCGETS2, &tio) != 0) {
        return;
    }
    tio.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR |
                                          ICRNL | IXON | IXOFF);
    tio.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    tio.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CBAUD);
    tio.c_cflag |= CS8 | B57600;
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    ioctl(fd, TCSETS2, &tio);
}

}  // namespace

struct PtyHost::Impl {
    struct Pending {
        quint64 atUs;
        char byte;
    };

    int master = -1;
    // Held open so that the master never reads end-of-file between two openings by the program,
    // which would leave the read notifier firing without pause.
    int slave = -1;
    int timer = -1;
    QSocketNotifier* readNotifier = nullptr;
    QSocketNotifier* timerNotifier = nullptr;
    std::deque<Pending> outgoing;
    quint64 armedUs = 0;
    quint64 inWireFreeUs = 0;
    quint64 outWireFreeUs = 0;
    quint64 lastOutgoingUs = 0;
    qint32 lineRate = 0;
    bool unplugged = false;

    ~Impl() {
        delete readNotifier;
        delete timerNotifier;
        for (int fd : {timer, slave, master}) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    }
};

PtyHost::PtyHost(std::shared_ptr<SimDevice> device, qint32 paceBaudRate, QObject* parent)
    : QObject(parent),
      m_impl(std::make_unique<Impl>()),
      m_device(std::move(device)),
      m_paceBaudRate(paceBaudRate) {}

PtyHost::~PtyHost() = default;

bool PtyHost::Start(QString* error) {
    auto fail = [error](const char* what) {
        if (error != nullptr) {
            *error = QStringLiteral("%1: %2").arg(QLatin1String(what),
                                                  QString::fromLocal8Bit(strerror(errno)));
        }
        return false;
    };
    Impl& impl = *m_impl;
    impl.master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (impl.master < 0) {
        return fail("posix_openpt");
    }
    if (grantpt(impl.master) != 0 || unlockpt(impl.master) != 0) {
        return fail("unlockpt");
    }
    char name[256] = {};
    if (ptsname_r(impl.master, name, sizeof name) != 0) {
        return fail("ptsname");
    }
    m_slavePath = QString::fromLocal8Bit(name);
    impl.slave = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (impl.slave < 0) {
        return fail("open slave");
    }
    MakeRaw(impl.slave);
    impl.timer = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (impl.timer < 0) {
        return fail("timerfd_create");
    }

    impl.readNotifier = new QSocketNotifier(impl.master, QSocketNotifier::Read);
    connect(impl.readNotifier, &QSocketNotifier::activated, this, [this] {
        Impl& impl = *m_impl;
        char buffer[kReadChunk];
        const ssize_t n = ::read(impl.master, buffer, sizeof buffer);
        if (n <= 0) {
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
                return;
            }
            impl.readNotifier->setEnabled(false);
            return;
        }
        if (impl.unplugged) {
            return;
        }
        const qint32 rate = LineRate(impl.master);
        if (rate != impl.lineRate) {
            impl.lineRate = rate;
            m_device->OnOpen(rate);
        }
        const quint64 now = MonotonicUs();
        quint64 arrived = now;
        if (m_paceBaudRate > 0) {
            arrived =
                qMax(now, impl.inWireFreeUs) + WireUs(static_cast<quint64>(n), m_paceBaudRate);
            impl.inWireFreeUs = arrived;
        }
        m_device->OnReceive(QByteArray(buffer, static_cast<int>(n)), arrived);
    });

    impl.timerNotifier = new QSocketNotifier(impl.timer, QSocketNotifier::Read);
    connect(impl.timerNotifier, &QSocketNotifier::activated, this, [this] {
        Impl& impl = *m_impl;
        quint64 expirations = 0;
        if (::read(impl.timer, &expirations, sizeof expirations) < 0 && errno == EAGAIN) {
            return;
        }
        impl.armedUs = 0;
        Flush();
    });

    m_device->Attach(this);
    return true;
}

qint32 PtyHost::CurrentBaudRate() const {
    return LineRate(m_impl->master);
}

quint64 PtyHost::NowUs() {
    return MonotonicUs();
}

void PtyHost::Deliver(const QByteArray& bytes, quint64 atUs) {
    Impl& impl = *m_impl;
    if (impl.unplugged || impl.master < 0 || bytes.isEmpty()) {
        return;
    }
    quint64 start = qMax(atUs, impl.lastOutgoingUs);
    if (m_paceBaudRate > 0) {
        start = qMax(start, impl.outWireFreeUs);
    }
    quint64 t = start;
    quint64 count = 0;
    for (const char c : bytes) {
        t = start + WireUs(++count, m_paceBaudRate);
        impl.outgoing.push_back({t, c});
    }
    impl.outWireFreeUs = t;
    impl.lastOutgoingUs = t;
    Flush();
}

void PtyHost::Unplug() {
    Impl& impl = *m_impl;
    impl.unplugged = true;
    impl.outgoing.clear();
}

void PtyHost::HangUp() {
    Unplug();
    Impl& impl = *m_impl;
    // Closing the master hangs the terminal up for whoever has the slave open: their reads give
    // end-of-file and poll reports POLLHUP, as after a USB adapter was pulled. This may run inside
    // the read notifier's own slot, so the notifier is only switched off here.
    if (impl.readNotifier != nullptr) {
        impl.readNotifier->setEnabled(false);
    }
    for (int* fd : {&impl.slave, &impl.master}) {
        if (*fd >= 0) {
            ::close(*fd);
            *fd = -1;
        }
    }
}

void PtyHost::Flush() {
    Impl& impl = *m_impl;
    const quint64 now = MonotonicUs();
    QByteArray due;
    for (const Impl::Pending& pending : impl.outgoing) {
        if (pending.atUs > now) {
            break;
        }
        due.append(pending.byte);
    }
    if (!due.isEmpty()) {
        if (impl.master < 0) {
            return;
        }
        const ssize_t written = ::write(impl.master, due.constData(), due.size());
        for (ssize_t i = 0; i < written; ++i) {
            impl.outgoing.pop_front();
        }
    }
    if (impl.outgoing.empty()) {
        return;
    }
    // The next write: at the last byte due within one chunk window of the first waiting byte, or
    // soon again when the terminal's buffer was full.
    quint64 next = impl.outgoing.front().atUs;
    if (next <= now) {
        next = now + 1000;
    } else {
        for (const Impl::Pending& pending : impl.outgoing) {
            if (pending.atUs > impl.outgoing.front().atUs + kChunkUs) {
                break;
            }
            next = pending.atUs;
        }
    }
    if (impl.armedUs != 0 && impl.armedUs <= next) {
        return;
    }
    impl.armedUs = next;
    itimerspec wakeAt{};
    wakeAt.it_value.tv_sec = static_cast<time_t>(next / 1'000'000);
    wakeAt.it_value.tv_nsec = static_cast<long>((next % 1'000'000) * 1000);
    timerfd_settime(impl.timer, TFD_TIMER_ABSTIME, &wakeAt, nullptr);
}
