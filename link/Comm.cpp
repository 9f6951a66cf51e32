/*
 * Drives a serial port through the Linux tty layer and reports what happens on it as event bits.
 * Open locks the device, applies the line settings and starts an event thread; the thread watches
 * the descriptor and posts masks, which an eventfd and a socket notifier carry to the object's own
 * thread, where the handlers are called. Bytes are moved by Read and Write in the caller's thread,
 * each with a deadline for the whole request. lock_ orders opening, closing, settings and
 * transfers, while the event thread shares just atomics and descriptors with the object. Closing
 * must stop that thread before the descriptor goes, and a hang-up found by the thread ends in the
 * same closing path.
 */
#include "link/Comm.h"

#include "link/SerialRate.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

// FormatCode puts a number in place of %d: an errno value, or -1 where no system call failed.
const char *const kCommErrPortAssigned = "Port already assigned (open) (Error: %d)";
const char *const kCommErrBuffers = "Error initializing Read/Write Buffers (Error: %d)";
const char *const kCommErrDataControl = "Error updating DataControlBlock (Error: %d)";
const char *const kCommErrEscape = "EscapeCommFunction failure (Error: %d)";
const char *const kCommErrNotOpen = "Port not open (Error: %d)";
const char *const kCommErrTimeouts = "Error updating CommTimeouts (Error: %d)";

namespace {

QString FormatCode(const char *text, int code)
{
    return QString::fromLatin1(text).replace(QLatin1String("%d"), QString::number(code));
}

// The steady clock keeps deadlines right when the system time is changed.
int64_t NowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Waits for an event on one descriptor; false on time-out or when the descriptor is gone.
bool WaitFor(int fd, short events, int64_t deadline)
{
    // The time left is worked out anew on each pass, so a signal that interrupts poll doesn't
    // lengthen the wait.
    for (;;) {
        const int64_t left = deadline - NowMs();
        if (left <= 0)
            return false;
        pollfd p{fd, events, 0};
        const int r = poll(&p, 1, int(left));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        // A hang-up or error without the wanted event counts as false; the caller then ends its
        // transfer.
        return (p.revents & events) != 0;
    }
}

// B0 serves as the mark for rates such as 14400 or 128000. It must not reach the termios speed
// fields, where it means hanging up the line.
speed_t SpeedConstant(int bitsPerSecond)
{
    switch (bitsPerSecond) {
    case 110: return B110;
    case 300: return B300;
    case 600: return B600;
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    default: return B0; // no fixed constant: set through the arbitrary-rate interface
    }
}

bool ReadCounters(int fd, serial_icounter_struct *counters)
{
    return ioctl(fd, TIOCGICOUNT, counters) == 0;
}

// Modem-line questions that a device without such lines answers this way.
bool NoModemLines(int error)
{
    return error == ENOTTY || error == EINVAL;
}

// Errors of a device that is gone or hung up, rather than of one request.
bool DeviceGone(int error)
{
    // EAGAIN is not in the list, so a transfer that merely times out doesn't mark the port as
    // failed.
    return error == EIO || error == ENXIO || error == ENODEV || error == EBADF || error == EPIPE;
}

} // namespace

ECommError::ECommError(const char *text, int code)
    : Exception(FormatCode(text, code)), code_(code)
{
}

int BaudRateValue(TBaudRate rate)
{
    // Indexed by the enumerator, so the table must keep the order of TBaudRate.
    static const int values[] = {110, 300, 600, 1200, 2400, 4800, 9600, 14400, 19200, 38400, 56000,
                                 57600, 115200, 128000, 256000};
    return values[rate];
}

uint32_t CommEventValue(TCommEventType event)
{
    // Indexed by the enumerator, in the order of TCommEventType from evBreak to evTxEmpty.
    static const uint32_t values[] = {EV_BREAK, EV_CTS, EV_DSR, EV_ERR, EV_RING, EV_RLSD,
                                      EV_RXCHAR, EV_RXFLAG, EV_TXEMPTY};
    return values[event];
}

// ---- TCommEventChars

void TCommEventChars::Set(char &field, char value)
{
    // With an owner, a changed character goes to an open port at once; without one the object just
    // holds the values.
    field = value;
    if (owner_)
        owner_->UpdateDataControlBlockLock();
}

void TCommEventChars::Assign(const TCommEventChars &source)
{
    // The five characters are copied first and the port is updated once. The owner is not taken
    // over from the source.
    xOn_ = source.xOn_;
    xOff_ = source.xOff_;
    error_ = source.error_;
    eof_ = source.eof_;
    evt_ = source.evt_;
    if (owner_)
        owner_->UpdateDataControlBlockLock();
}

// ---- TThreadComm: properties

TThreadComm::TThreadComm(QObject *Owner)
    : QObject(Owner), eventChars_(std::make_unique<TCommEventChars>(this))
{
    // Nonblocking, because CloseHandle and DeliverCommEvent read it when there may be nothing to
    // take.
    notifyFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (notifyFd_ >= 0) {
        notifier_ = new QSocketNotifier(notifyFd_, QSocketNotifier::Read, this);
        // The notifier fires in this object's thread, so the handlers run there and not on the
        // event thread; that thread needs a running event loop.
        connect(notifier_, &QSocketNotifier::activated, this, [this] { DeliverCommEvent(); });
    }
}

TThreadComm::~TThreadComm()
{
    // The event thread writes to notifyFd_, so it must have ended before that descriptor is
    // closed; the notifier watching it goes first as well.
    Close();
    delete notifier_;
    if (notifyFd_ >= 0)
        ::close(notifyFd_);
}

void TThreadComm::SetDeviceName(const QString &value)
{
    // This and the next four setters ignore a new value without any error while the port is open.
    if (!Enabled() && value != deviceName_)
        deviceName_ = value;
}

void TThreadComm::SetReadBufSize(uint16_t value)
{
    if (!Enabled())
        readBufSize_ = value;
}

void TThreadComm::SetWriteBufSize(uint16_t value)
{
    if (!Enabled())
        writeBufSize_ = value;
}

void TThreadComm::SetSuspendTime(uint32_t value)
{
    // The event thread gets this value and the monitored events when it is created, so a change
    // during a session would not reach it.
    if (!Enabled())
        suspendTime_ = value;
}

void TThreadComm::SetMonitorEvents(TCommEventTypes value)
{
    if (!Enabled())
        monitorEvents_ = value;
}

template <class T>
void TThreadComm::SetLineSetting(T &field, T value)
{
    // An equal value doesn't touch the line. A new one is stored first and then applied, so it
    // stays stored even if the device refuses it and the update throws.
    if (!(value == field)) {
        field = value;
        UpdateDataControlBlockLock();
    }
}

void TThreadComm::SetBaudRate(TBaudRate value)
{
    SetLineSetting(baudRate_, value);
}

void TThreadComm::SetParity(TParity value)
{
    SetLineSetting(parity_, value);
}

void TThreadComm::SetStopBits(TStopBits value)
{
    SetLineSetting(stopBits_, value);
}

void TThreadComm::SetDataBits(TDataBits value)
{
    SetLineSetting(dataBits_, value);
}

void TThreadComm::SetOptions(TCommOptions value)
{
    SetLineSetting(options_, value);
}

void TThreadComm::SetFlowControl(TFlowControl value)
{
    SetLineSetting(flowControl_, value);
}

// ---- opening and closing

void TThreadComm::CreateHandle()
{
    const QByteArray path = QFile::encodeName(deviceName_);
    // With O_NONBLOCK the open doesn't wait for a carrier, and later transfers get EAGAIN instead
    // of blocking, which Read and Write turn into waits with a deadline. A failure leaves fd_
    // unset and throws nothing.
    const int fd = ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat st;
    // Only a terminal device is a port; one user at a time (flock holds for root too).
    if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode) || !isatty(fd) || flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return;
    }
    int lines = 0;
    // Just ENOTTY and EINVAL mean that the device has no such lines, as with a pseudo-terminal;
    // after any other error the lines are taken to exist.
    modemLines_ = !(ioctl(fd, TIOCMGET, &lines) != 0 && NoModemLines(errno));
    outputSuspended_ = false;
    // Stored last, because other methods read fd_ without the lock and must find the state above
    // already set.
    fd_.store(fd, std::memory_order_release);
}

void TThreadComm::DestroyHandle()
{
    // The exchange takes the descriptor out before it is closed, so no one can pick up a closed
    // number from fd_ and it is closed once.
    const int fd = fd_.exchange(-1, std::memory_order_acq_rel);
    if (fd >= 0)
        ::close(fd);
    modemLines_ = false;
}

void TThreadComm::Open()
{
    // Opening an open port throws. A device that can't be opened or locked, or a thread that can't
    // start, leaves the port closed without an exception, so callers have to check Enabled().
    const char *failText = nullptr;
    int failCode = 0;
    {
        std::lock_guard<std::recursive_mutex> guard(lock_);
        if (Enabled()) {
            failText = kCommErrPortAssigned;
            failCode = -1;
        } else {
            failed_.store(false);
            CreateHandle();
            if (Enabled() && notifyFd_ < 0)
                DestroyHandle(); // no way to hand events over
            if (Enabled()) {
                try {
                    UpdateCommTimeouts();
                    UpdateDataControlBlock();
                } catch (...) {
                    // A port whose settings failed is not left half open.
                    DestroyHandle();
                    throw;
                }
                // The kernel sizes its own queues: there is nothing to set up for the buffer sizes.
                haveCounters_ = false;
                uint32_t errors;
                // With haveCounters_ false this call just records the present counts, so errors
                // from before the opening are not reported.
                ClearCommError(&errors, nullptr);
                // Must be zero before the thread starts: PostCommEvent sends a wake-up only when
                // no bit was pending, so a leftover bit would silence the new session.
                pendingEvents_.store(0);
                auto thread = std::make_unique<TCommEventThread>(fd_.load(), suspendTime_,
                                                                 monitorEvents_, modemLines_);
                if (thread->Start([this](uint32_t mask) { PostCommEvent(mask); }))
                    thread_ = std::move(thread);
                else
                    DestroyHandle();
            }
        }
    }
    if (failText)
        throw ECommError(failText, failCode);
}

void TThreadComm::Close()
{
    // The failure mark is cleared here and not in CloseHandle, so that after a hang-up, which
    // calls CloseHandle directly, Failed() still answers true.
    failed_.store(false);
    CloseHandle();
}

void TThreadComm::CloseHandle()
{
    if (!Enabled())
        return;
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (thread_) {
        // The thread uses the descriptor without taking lock_, so it is joined before
        // DestroyHandle. The join happens with lock_ held, which works because PostCommEvent takes
        // no lock; it has to stay that way.
        thread_->Stop();
        thread_.reset();
    }
    // What the thread reported and nobody has taken yet belongs to the closed session.
    generation_.fetch_add(1);
    // Empties the eventfd, so that a notification already on its way finds nothing to read in
    // DeliverCommEvent.
    uint64_t count;
    [[maybe_unused]] ssize_t n = ::read(notifyFd_, &count, sizeof count);
    pendingEvents_.store(0);
    DestroyHandle();
}

bool TThreadComm::Failed() const
{
    if (failed_.load())
        return true;
    const int fd = fd_.load();
    if (fd < 0)
        return false;
    // A hung-up device says so to poll at once, before any byte is asked of it.
    pollfd p{fd, 0, 0};
    // poll reports these three conditions even when no event is asked for, and the zero time-out
    // makes it return at once.
    return poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL));
}

void TThreadComm::NoteFailure(int error)
{
    if (DeviceGone(error))
        failed_.store(true);
}

// ---- settings

void TThreadComm::UpdateCommTimeouts()
{
    // Reads wait for the rest of a request at most ReadTimeout ms. A write may take two character
    // times (11 bits) per byte at the line rate, at least 1 ms per byte.
    readTotalTimeoutConstant_ = readTimeout_;
    const int bps = BaudRateValue(baudRate_);
    // Rounded up: at 9600 bit/s 22000 / 9600 gives 3 ms per byte, at 115200 it gives 1 ms.
    writeTotalTimeoutMultiplier_ = std::max(1, (2 * 11 * 1000 + bps - 1) / bps);
}

void TThreadComm::UpdateDataControlBlockLock()
{
    // Used when a single setting changes. Open holds the lock already and calls
    // UpdateDataControlBlock itself.
    std::lock_guard<std::recursive_mutex> guard(lock_);
    UpdateDataControlBlock();
}

void TThreadComm::UpdateDataControlBlock()
{
    if (!Enabled())
        return;
    const int fd = fd_.load();
    // Always throws, so nothing after a call of it runs; the switches below rely on that.
    auto fail = [](int code) { throw ECommError(kCommErrDataControl, code); };

    // The present attributes are read and altered, so whatever is not mentioned below stays as the
    // device had it.
    termios t;
    if (tcgetattr(fd, &t) != 0)
        fail(errno);

    // Raw bytes both ways; the flow-control bits are left to the choice below.
    t.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IUCLC | IMAXBEL | IGNPAR | INPCK);
    t.c_oflag &= ~OPOST;
    t.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    // CREAD turns the receiver on; CLOCAL makes the tty ignore the carrier line, so a cable
    // without it works.
    t.c_cflag |= CREAD | CLOCAL;
    // With VMIN at 1 an empty queue gives EAGAIN and not 0, which lets Read take a zero result as
    // a hang-up.
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;

    // The size is a field of several bits, so the old value has to be cleared before another is
    // or-ed in.
    t.c_cflag &= ~CSIZE;
    switch (dataBits_) {
    case da5: t.c_cflag |= CS5; break;
    case da6: t.c_cflag |= CS6; break;
    case da7: t.c_cflag |= CS7; break;
    case da8: t.c_cflag |= CS8; break;
    default: fail(EINVAL); // a UART here has no 4-bit characters
    }

    t.c_cflag &= ~(PARENB | PARODD | CMSPAR);
    // CMSPAR makes the parity bit constant: with PARODD it is 1 (mark), without it 0 (space).
    switch (parity_) {
    case paNone: break;
    case paOdd: t.c_cflag |= PARENB | PARODD; break;
    case paEven: t.c_cflag |= PARENB; break;
    case paMark: t.c_cflag |= PARENB | CMSPAR | PARODD; break;
    case paSpace: t.c_cflag |= PARENB | CMSPAR; break;
    }
    // As IGNPAR and PARMRK are cleared above, a byte with wrong parity is then read as a zero
    // byte.
    if (options_.Contains(coParityCheck))
        t.c_iflag |= INPCK;

    // One and a half stop bits exist only for 5-bit characters; two is the nearest the line has.
    if (stopBits_ == sb10)
        t.c_cflag &= ~CSTOPB;
    else
        t.c_cflag |= CSTOPB;

    switch (flowControl_) {
    case fcNone:
        t.c_cflag &= ~CRTSCTS;
        t.c_iflag &= ~(IXON | IXOFF | IXANY);
        break;
    case fcCTS:
        t.c_cflag |= CRTSCTS;
        t.c_iflag &= ~(IXON | IXOFF | IXANY);
        break;
    case fcSoftware:
        t.c_cflag &= ~CRTSCTS;
        t.c_iflag |= IXON | IXOFF;
        break;
    case fcDTR:
        fail(EINVAL); // the tty layer has no DTR/DSR handshake
        break;
    case fcDefault:
        break; // as the device had it
    }
    // These two characters matter to the tty only while IXON or IXOFF is set.
    t.c_cc[VSTART] = cc_t(eventChars_->XOnChar());
    t.c_cc[VSTOP] = cc_t(eventChars_->XOffChar());

    // A device without a line (a pseudo-terminal) frames nothing: it holds 8 bits without parity
    // whatever is asked, and asking for more only makes tcsetattr fail.
    if (!modemLines_) {
        t.c_cflag = (t.c_cflag & ~(CSIZE | PARENB)) | CS8;
    }

    const int bps = BaudRateValue(baudRate_);
    const speed_t fixed = SpeedConstant(bps);
    if (fixed != B0) {
        cfsetispeed(&t, fixed);
        cfsetospeed(&t, fixed);
    }
    if (tcsetattr(fd, TCSANOW, &t) != 0)
        fail(errno);
    // This has to follow tcsetattr, since t still holds the previous speed and would overwrite the
    // special rate.
    if (fixed == B0) {
        if (const int e = SetPortBitRate(fd, bps))
            fail(e);
    }

    // tcsetattr succeeds when any part took: check that the line is what was asked for.
    termios got;
    if (tcgetattr(fd, &got) != 0)
        fail(errno);
    const tcflag_t lineBits = CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS;
    // A negative rate means that it could not be read back; it is then not compared.
    const int gotRate = PortBitRate(fd);
    if ((got.c_cflag & lineBits) != (t.c_cflag & lineBits) || (gotRate >= 0 && gotRate != bps))
        fail(EINVAL);
}

// ---- bytes

int TThreadComm::Write(const void *Buffer, int Count)
{
    if (!Enabled())
        return -1;
    std::lock_guard<std::recursive_mutex> guard(lock_);
    const int fd = fd_.load();
    const char *p = static_cast<const char *>(Buffer);
    // One deadline for the whole block: 100 bytes at 9600 bit/s get 300 ms. The lock is held for
    // that time, so a Close from another thread waits too.
    const int64_t deadline = NowMs() + int64_t(std::max(Count, 0)) * writeTotalTimeoutMultiplier_;
    int done = 0;
    while (done < Count) {
        const ssize_t n = ::write(fd, p + done, size_t(Count - done));
        // errno is saved at once, before another call can change it.
        const int error = n < 0 ? errno : 0;
        if (n > 0) {
            done += int(n);
            continue;
        }
        if (error == EINTR)
            continue;
        // EAGAIN means that the kernel's output queue is full; the loop goes on when there is room
        // before the deadline.
        if (error == EAGAIN && WaitFor(fd, POLLOUT, deadline))
            continue;
        NoteFailure(error);
        uint32_t errors;
        ClearCommError(&errors, nullptr);
        break;
    }
    // The transmit-empty event is armed just when bytes were really queued. The result may be less
    // than Count.
    if (done > 0 && thread_)
        thread_->NoteWrite();
    return done;
}

int TThreadComm::Read(void *Buffer, int Count)
{
    if (!Enabled())
        return -1;
    std::lock_guard<std::recursive_mutex> guard(lock_);
    uint32_t errors;
    ClearCommError(&errors, nullptr);
    if (Count <= 0)
        return 0;
    const int fd = fd_.load();
    char *p = static_cast<char *>(Buffer);
    // The deadline covers the whole request and is not restarted by arriving bytes. Bytes already
    // queued are taken before any waiting, so they are returned even with a time-out of 0.
    const int64_t deadline = NowMs() + readTotalTimeoutConstant_;
    int done = 0;
    while (done < Count) {
        const ssize_t n = ::read(fd, p + done, size_t(Count - done));
        const int error = n < 0 ? errno : 0;
        if (n > 0) {
            done += int(n);
            continue;
        }
        if (error == EINTR)
            continue;
        if (error == EAGAIN && WaitFor(fd, POLLIN, deadline))
            continue;
        // A terminal without VMIN = 0 reads nothing only at a hang-up.
        NoteFailure(n == 0 ? EIO : error);
        // EAGAIN here is an ordinary time-out: the bytes read so far are returned.
        if (n < 0 && error != EAGAIN)
            ClearCommError(&errors, nullptr);
        break;
    }
    return done;
}

int TThreadComm::InQueCount()
{
    // The answer is -1 for a closed port and 0 when the question fails; a failure that shows the
    // device is gone also marks the port.
    const int fd = fd_.load();
    if (fd < 0)
        return -1;
    int n = 0;
    if (ioctl(fd, FIONREAD, &n) == 0)
        return n;
    NoteFailure(errno);
    return 0;
}

int TThreadComm::OutQueCount()
{
    const int fd = fd_.load();
    if (fd < 0)
        return -1;
    int n = 0;
    return ioctl(fd, TIOCOUTQ, &n) == 0 ? n : 0;
}

void TThreadComm::PurgeIn()
{
    const int fd = fd_.load();
    // Drops bytes received but not yet read.
    if (fd >= 0)
        tcflush(fd, TCIFLUSH);
}

void TThreadComm::PurgeOut()
{
    const int fd = fd_.load();
    // Drops bytes written but not yet sent.
    if (fd >= 0)
        tcflush(fd, TCOFLUSH);
}

// ---- lines and status

bool TThreadComm::GetModemState(int Line)
{
    const int fd = fd_.load();
    // A device without modem lines reports each of them as off.
    if (fd < 0 || !modemLines_)
        return false;
    int lines = 0;
    if (ioctl(fd, TIOCMGET, &lines) != 0)
        return false;
    switch (Line) {
    case mlCts: return lines & TIOCM_CTS;
    case mlDsr: return lines & TIOCM_DSR;
    case mlRing: return lines & TIOCM_RNG;
    case mlRlsd: return lines & TIOCM_CAR;
    default: return false;
    }
}

void TThreadComm::ClearCommError(uint32_t *errors, COMSTAT *stat)
{
    *errors = 0;
    const int fd = fd_.load();
    if (fd < 0)
        return;
    serial_icounter_struct c{};
    if (ReadCounters(fd, &c)) {
        // A lock of its own, because GetComState and HandleCommEvent come here without holding
        // lock_.
        std::lock_guard<std::mutex> guard(errorLock_);
        if (haveCounters_) {
            // The driver's counts run on from call to call, so an error is a difference from the
            // last look. A count going from 4 to 6 sets its bit once.
            if (c.buf_overrun != errorCounters_.bufOverrun) *errors |= CE_RXOVER;
            if (c.overrun != errorCounters_.overrun) *errors |= CE_OVERRUN;
            if (c.parity != errorCounters_.parity) *errors |= CE_RXPARITY;
            if (c.frame != errorCounters_.frame) *errors |= CE_FRAME;
            if (c.brk != errorCounters_.brk) *errors |= CE_BREAK;
        }
        errorCounters_ = {c.frame, c.overrun, c.parity, c.brk, c.buf_overrun};
        haveCounters_ = true;
    }
    if (!stat)
        return;
    *stat = COMSTAT{};
    int n = 0;
    if (ioctl(fd, FIONREAD, &n) == 0)
        stat->cbInQue = uint32_t(n);
    n = 0;
    if (ioctl(fd, TIOCOUTQ, &n) == 0)
        stat->cbOutQue = uint32_t(n);
    termios t;
    int lines = 0;
    // A low CTS holds output back only when RTS/CTS flow control is on, so without it the flag
    // stays clear.
    if (modemLines_ && tcgetattr(fd, &t) == 0 && (t.c_cflag & CRTSCTS) && ioctl(fd, TIOCMGET, &lines) == 0)
        stat->fCtsHold = !(lines & TIOCM_CTS);
    // Tells of a suspension made here through SETXOFF, not of an XOFF character received from the
    // other end.
    stat->fXoffHold = outputSuspended_;
}

bool TThreadComm::GetComState(int Which)
{
    if (!Enabled())
        return false;
    uint32_t errors;
    COMSTAT stat;
    ClearCommError(&errors, &stat);
    switch (Which) {
    case 2: return stat.fDsrHold;
    case 3: return stat.fRlsdHold;
    case 4: return stat.fXoffHold;
    case 5: return stat.fXoffSent;
    // Any number outside 2 to 5 asks about CTS.
    default: return stat.fCtsHold;
    }
}

void TThreadComm::EscapeComm(int Function)
{
    if (!Enabled())
        throw ECommError(kCommErrNotOpen, -1);
    std::lock_guard<std::recursive_mutex> guard(lock_);
    const int fd = fd_.load();
    // Stays -1 for an unknown function, which then fails with EINVAL below.
    int r = -1;
    int bits = 0;
    bool modemLine = false;
    switch (Function) {
    // TIOCMBIS and TIOCMBIC change just the bits given, so the other line keeps its state.
    case SETRTS: bits = TIOCM_RTS; r = ioctl(fd, TIOCMBIS, &bits); modemLine = true; break;
    case CLRRTS: bits = TIOCM_RTS; r = ioctl(fd, TIOCMBIC, &bits); modemLine = true; break;
    case SETDTR: bits = TIOCM_DTR; r = ioctl(fd, TIOCMBIS, &bits); modemLine = true; break;
    case CLRDTR: bits = TIOCM_DTR; r = ioctl(fd, TIOCMBIC, &bits); modemLine = true; break;
    case SETBREAK: r = ioctl(fd, TIOCSBRK); break;
    case CLRBREAK: r = ioctl(fd, TIOCCBRK); break;
    case SETXOFF:
        // TCOOFF stops our own output; it sends no XOFF character to the other end.
        r = tcflow(fd, TCOOFF);
        if (r == 0)
            outputSuspended_ = true;
        break;
    case SETXON:
        r = tcflow(fd, TCOON);
        if (r == 0)
            outputSuspended_ = false;
        break;
    default: errno = EINVAL; break;
    }
    if (r == 0)
        return;
    // Kept before anything else can overwrite errno.
    const int e = errno;
    // A device without modem lines has no RTS or DTR to drive; that is not a failure.
    if (modemLine && !modemLines_ && NoModemLines(e))
        return;
    throw ECommError(kCommErrEscape, e);
}

void TThreadComm::SetDTRState(bool On)
{
    EscapeComm(On ? SETDTR : CLRDTR);
}

void TThreadComm::SetRTSState(bool On)
{
    EscapeComm(On ? SETRTS : CLRRTS);
}

void TThreadComm::SetXONState(bool On)
{
    EscapeComm(On ? SETXON : SETXOFF);
}

void TThreadComm::SetBREAKState(bool On)
{
    EscapeComm(On ? SETBREAK : CLRBREAK);
    if (Enabled()) {
        std::lock_guard<std::recursive_mutex> guard(lock_);
        // Both queues are emptied after either change of the break state, so unread and unsent
        // bytes are lost.
        tcflush(fd_.load(), TCIOFLUSH);
    }
}

void TThreadComm::CheckOpen()
{
    // Throws while the port is open; a closed one passes.
    if (Enabled())
        throw ECommError(kCommErrPortAssigned, -1);
}

// ---- events

void TThreadComm::PostCommEvent(uint32_t mask)
{
    // Runs on the event thread. One wake-up carries every bit that arrives before it is taken.
    if (pendingEvents_.fetch_or(mask) != 0)
        return;
    // Reached just when no bit was pending. Otherwise an earlier wake-up is still to be taken and
    // will bring the new bits along.
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(notifyFd_, &one, sizeof one);
}

void TThreadComm::DeliverCommEvent()
{
    // The wake-up is taken before the bits, so bits set after this read bring a new wake-up.
    uint64_t count;
    // Fails when CloseHandle has already emptied the eventfd; the notification then belonged to a
    // closed session.
    if (::read(notifyFd_, &count, sizeof count) != sizeof count)
        return;
    const uint32_t mask = pendingEvents_.exchange(0);
    if ((mask & TCommEventThread::HangUpEvent) && Enabled()) {
        // The device is gone: let go of it at once, so that it can come back under its name.
        failed_.store(true);
        CloseHandle();
        return;
    }
    if (mask && Enabled())
        HandleCommEvent(thread_.get(), mask);
}

void TThreadComm::HandleCommEvent(TCommEventThread *, uint32_t EventMask)
{
    uint32_t errors = 0;
    COMSTAT stat;
    ClearCommError(&errors, &stat);
    // A handler may close the port: nothing runs after that.
    const uint64_t generation = generation_.load();
    // Enabled() alone is not enough: a handler may close the port and open it again, and the
    // remaining events belong to the old session. CloseHandle raises generation_, which shows
    // this.
    auto live = [&] { return generation == generation_.load() && Enabled(); };
    auto fire = [&](uint32_t bit, const TCommNotifyEvent &event) {
        if ((EventMask & bit) && event && live())
            event(this);
    };
    fire(EV_BREAK, OnBreak);
    fire(EV_CTS, OnCts);
    fire(EV_DSR, OnDsr);
    if ((EventMask & EV_ERR) && OnError && live())
        OnError(this, int(errors));
    fire(EV_RING, OnRing);
    fire(EV_RLSD, OnRlsd);
    // Skipped when the bytes were read before this event was delivered. The count was taken before
    // the handlers above ran.
    if ((EventMask & EV_RXCHAR) && OnRxChar && stat.cbInQue > 0 && live())
        OnRxChar(this, stat.cbInQue);
    fire(EV_RXFLAG, OnRxFlag);
    fire(EV_TXEMPTY, OnTxEmpty);
    // Comes last and gets the whole mask, including bits that have no handler of their own.
    if (OnComStatEvent && live())
        OnComStatEvent(this, EventMask, stat);
}

// ---- the event thread

TCommEventThread::TCommEventThread(int fd, uint32_t suspendTime, TCommEventTypes events, bool modemLines)
    : fd_(fd), suspendTime_(suspendTime), eventMask_(0), modemLines_(modemLines)
{
    // Relies on the enumerators from evBreak to evTxEmpty following one another without gaps.
    for (int e = evBreak; e <= evTxEmpty; ++e)
        if (events.Contains(TCommEventType(e)))
            eventMask_ |= CommEventValue(TCommEventType(e));
    // Bytes already queued now are not news to the thread.
    ioctl(fd_, FIONREAD, &initialIn_);
}

TCommEventThread::~TCommEventThread()
{
    // The thread polls wakeFd_, so it has to end before that descriptor is closed.
    Stop();
    if (wakeFd_ >= 0)
        ::close(wakeFd_);
}

bool TCommEventThread::Start(Handler handler)
{
    handler_ = std::move(handler);
    wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd_ < 0)
        return false;
    try {
        thread_ = std::thread([this] { Execute(); });
    } catch (const std::system_error &) {
        // The system could not give a thread; the caller then drops this object and closes the
        // port.
        return false;
    }
    return true;
}

void TCommEventThread::Wake()
{
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(wakeFd_, &one, sizeof one);
}

void TCommEventThread::Stop()
{
    // True also after an earlier Stop, so the destructor may call it again after CloseHandle. It
    // must not be called on the event thread, which can't join itself.
    if (!thread_.joinable())
        return;
    // Set before the wake-up, so that the woken loop finds it.
    terminated_.store(true);
    Wake();
    thread_.join();
}

void TCommEventThread::NoteWrite()
{
    if (eventMask_ & EV_TXEMPTY) {
        // Armed before the wake-up, so that the loop, which may be in an endless poll, sees it and
        // starts looking at the output queue.
        txArmed_.store(true);
        Wake();
    }
}

void TCommEventThread::Execute()
{
    // Modem lines, breaks and line errors have no descriptor to wait on: while any of them is
    // watched the thread looks at the port's counters every few milliseconds. Received bytes are
    // reported when the input count grows; while unread bytes wait, growth is checked the same way.
    constexpr int kLookMs = 10;
    const uint32_t lineEvents = EV_CTS | EV_DSR | EV_RING | EV_RLSD | EV_BREAK | EV_ERR;

    serial_icounter_struct last{};
    const bool haveCounters = (eventMask_ & lineEvents) && ReadCounters(fd_, &last);
    int lastLines = 0;
    // The fallback for drivers without counters compares line levels. It can't see breaks or line
    // errors, and a pulse shorter than the interval may be missed.
    const bool watchLines = !haveCounters && modemLines_ && (eventMask_ & (EV_CTS | EV_DSR | EV_RING | EV_RLSD))
                            && ioctl(fd_, TIOCMGET, &lastLines) == 0;
    int lastIn = initialIn_;
    bool hungUp = false;

    while (!terminated_.load()) {
        // Input is polled for just while the queue is empty. With unread bytes waiting, POLLIN
        // would be true all the time and the loop would spin.
        const bool waitInput = (eventMask_ & EV_RXCHAR) && lastIn == 0 && !hungUp;
        const bool look = haveCounters || watchLines || txArmed_.load() || ((eventMask_ & EV_RXCHAR) && lastIn > 0);
        // poll passes over a descriptor of -1, so a hung-up device doesn't wake the loop again and
        // again.
        pollfd fds[2] = {{hungUp ? -1 : fd_, short(waitInput ? POLLIN : 0), 0}, {wakeFd_, POLLIN, 0}};
        // Without anything to look at, the thread sleeps until input, a hang-up or a wake-up.
        const int r = poll(fds, 2, look ? kLookMs : -1);
        if (r < 0 && errno != EINTR)
            break;
        if (r > 0 && (fds[1].revents & POLLIN)) {
            uint64_t count;
            [[maybe_unused]] ssize_t n = ::read(wakeFd_, &count, sizeof count);
        }
        // Checked again after the wait, so that a stopped thread reports nothing more.
        if (terminated_.load())
            break;
        // hangUp holds for this pass and hungUp for good, so the hang-up is reported once.
        bool hangUp = false;
        if (r > 0 && !hungUp && (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)))
            hangUp = hungUp = true; // the device went away: only a wake-up can matter now

        uint32_t mask = 0;
        int in = 0;
        if (ioctl(fd_, FIONREAD, &in) == 0) {
            // From 0 to 5 bytes is an event. If 3 are then read, the drop to 2 is not, but lastIn
            // follows it, so a rise to 6 is an event again.
            if (in > lastIn)
                mask |= EV_RXCHAR;
            lastIn = in;
        }
        if (txArmed_.load()) {
            int out = 0;
            // A queue that can't be asked counts as empty, so the event still comes. Disarming
            // gives one event for each arming.
            if (ioctl(fd_, TIOCOUTQ, &out) != 0 || out == 0) {
                txArmed_.store(false);
                mask |= EV_TXEMPTY;
            }
        }
        if (haveCounters) {
            serial_icounter_struct c{};
            if (ReadCounters(fd_, &c)) {
                // Each change of a line is counted by the driver, so a pulse that came and went
                // between two looks is still noticed.
                if (c.cts != last.cts) mask |= EV_CTS;
                if (c.dsr != last.dsr) mask |= EV_DSR;
                if (c.rng != last.rng) mask |= EV_RING;
                if (c.dcd != last.dcd) mask |= EV_RLSD;
                if (c.brk != last.brk) mask |= EV_BREAK;
                // Four kinds of error share one bit; ClearCommError tells them apart when the
                // event is delivered.
                if (c.frame != last.frame || c.overrun != last.overrun || c.parity != last.parity
                    || c.buf_overrun != last.buf_overrun)
                    mask |= EV_ERR;
                last = c;
            }
        } else if (watchLines) {
            int lines = 0;
            if (ioctl(fd_, TIOCMGET, &lines) == 0) {
                // The exclusive or leaves the bits that differ from the last look.
                const int changed = lines ^ lastLines;
                if (changed & TIOCM_CTS) mask |= EV_CTS;
                if (changed & TIOCM_DSR) mask |= EV_DSR;
                if (changed & TIOCM_RNG) mask |= EV_RING;
                if (changed & TIOCM_CAR) mask |= EV_RLSD;
                lastLines = lines;
            }
        }
        // Unmonitored events are dropped before the hang-up bit is added, so a hang-up is reported
        // whatever the user chose to monitor.
        mask &= eventMask_;
        if (hangUp)
            mask |= HangUpEvent;
        if (mask && handler_)
            handler_(mask);
    }
    // Bytes still unsent or unread when the thread ends are discarded, so closing the port does
    // not wait for output.
    tcflush(fd_, TCIOFLUSH);
}
