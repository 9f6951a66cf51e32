/*
 * Moves frames to the recorder and replies back, and decides who may use the link. An exchange
 * sends a frame byte by byte, waits until enough bytes are queued, then reads and checks them.
 * Waiting is done by polling on the calling thread, with the event pump run in between, so
 * handlers can run in the middle of an exchange. They stop it through LinkCancelled, while
 * LinkBusy, set by LinkOperation, keeps a second operation out.
 */
#include "link/RecorderLink.h"

#include "archive/Language.h"
#include "link/RecorderProtocol.h"
#include "platform/rtl/Clock.h"

RecorderLink::RecorderLink(LinkHost &host, SerialPort &comm) : host_(host), comm_(comm)
{
}

// ---- lamp

void RecorderLink::PaintLamp(LinkLamp lamp)
{
    // The pump lets the new colour show, but it also runs handlers, so LinkCancelled may have
    // changed after a lamp call.
    lamp_ = lamp;
    host_.SetLinkLamp(lamp);
    AppClock().Pump();
}

void RecorderLink::LampError()
{
    PaintLamp(LinkLamp::Error);
}

void RecorderLink::LampActive()
{
    PaintLamp(LinkLamp::Active);
}

void RecorderLink::LampIdle()
{
    PaintLamp(LinkLamp::Idle);
}

// ---- primitives

void RecorderLink::DrainInput()
{
    Clock &clock = AppClock();
    while (comm_.InQueCount() > 0 && !LinkCancelled) {
        comm_.PurgeIn();
        clock.Sleep(6);
        clock.Pump();
    }
}

// Each byte must leave the output queue and is followed by a 2 ms pause, so a 5-byte frame takes
// at least about 15 ms with the closing 5 ms.
void RecorderLink::SendFrame(const quint8 *bytes, int n)
{
    Clock &clock = AppClock();
    // A device that went away is not written to: the failure was said once when the port closed,
    // and an operation asks whether to wait for it.
    if (!RecoverPort() && reopenPort_ && !AwaitLostDevice())
        return;
    DrainInput();
    // DrainInput stops early on a cancel, and leftover bytes would be counted as part of the next
    // reply.
    comm_.PurgeIn();
    LampActive();
    for (int i = 0; i < n; ++i) {
        if (comm_.Write(bytes + i, 1) < 1) {
            // The rest of the frame would reach no recorder: the frame ends here, and the port is
            // opened again before the next one.
            if (comm_.Failed()) {
                CloseFailedPort();
                break;
            }
            host_.SetStatusBarGeneral(PickText("Ошибка записи команды в COM-порт", "Error writing command to COM port",
                                               "Kommunikationsfehler Befehl in COM-Port",
                                               "Commande d'erreur d'ecriture sur le port COM"));
        }
        while (comm_.OutQueCount() > 0)
            clock.Sleep(1);
        clock.Sleep(2);
    }
    clock.Sleep(5);
}

void RecorderLink::SendFrame(const QByteArray &frame)
{
    SendFrame(reinterpret_cast<const quint8 *>(frame.constData()), int(frame.size()));
}

// Polls the input queue without reading it. Every change in the count restarts the silence timer,
// so a slow reply is not cut off while bytes keep coming. A cancel is tested first and wins even
// over a complete reply.
int RecorderLink::WaitForBytes(int n)
{
    Clock &clock = AppClock();
    LastByteTick = clock.TickCount();
    int previous = 0;
    for (;;) {
        if (LinkCancelled)
            return WaitCancelled;
        const int count = comm_.InQueCount();
        if (count >= n)
            return WaitReady;
        const qint64 now = clock.TickCount();
        if (count == previous) {
            if (now - LastByteTick > SilenceTimeoutMs)
                return WaitSilence;
            if (now - LastByteTick > LampErrorAfterMs)
                LampError();
        } else {
            LampActive();
            LastByteTick = now;
        }
        previous = count;
        clock.Sleep(1);
    }
}

// The pause after silence spaces out the resends of Exchange. On a cancel the lamp stays as it
// was.
int RecorderLink::WaitForReply(int n)
{
    const int wait = WaitForBytes(n);
    if (wait == WaitSilence) {
        LampError();
        AppClock().Sleep(ResendPauseMs);
    } else if (wait == WaitReady) {
        LampIdle();
    }
    return wait;
}

QByteArray RecorderLink::ReadReply(int n)
{
    QByteArray reply(n, '\0');
    // A failed read gives an empty array and a partial one a short array.
    const int got = n > 0 ? comm_.Read(reply.data(), n) : 0;
    reply.truncate(qMax(got, 0));
    return reply;
}

// The next allowed tick is counted from the end of this wait, not from the end of the command. In
// dotted mode, 700 ms left gives about three dots, one per 300 ms.
void RecorderLink::WaitCommandSpacing(CommandSpacing spacing)
{
    if (spacing == CommandSpacing::None)
        return;
    Clock &clock = AppClock();
    while (clock.TickCount() < NextCommandTick) {
        if (spacing == CommandSpacing::Dotted) {
            host_.SetStatusPanelText(0, host_.StatusPanelText(0) + QLatin1Char('.'));
            clock.Pump();
            clock.Sleep(300);
        } else {
            host_.SetStatusPanelText(0, PickText("Подождите...", "Please wait...", "Warten Sie...", "Attendez..."));
            clock.Pump();
            // A short sleep keeps the wait from spinning a processor core.
            clock.Sleep(1);
        }
    }
    NextCommandTick = clock.TickCount() + CommandSpacingMs;
}

// Resends after silence or a rejected reply with no limit on attempts; it returns false only on a
// cancel, and then leaves *reply untouched. The frame is built anew for each attempt, and accept
// gets the bytes actually sent.
bool RecorderLink::Exchange(const std::function<QByteArray()> &frame, int replyLength, const ReplyCheck &accept,
                            QByteArray *reply)
{
    Clock &clock = AppClock();
    for (;;) {
        clock.Pump();
        const QByteArray sent = frame();
        SendFrame(sent);
        const int wait = WaitForReply(replyLength);
        if (wait == WaitCancelled)
            return false;
        if (wait == WaitSilence)
            continue;
        const QByteArray got = ReadReply(replyLength);
        if (got.size() == replyLength && accept(sent, got)) {
            if (reply)
                *reply = got;
            return true;
        }
    }
}

bool RecorderLink::Exchange(const QByteArray &frame, int replyLength, const ReplyCheck &accept, QByteArray *reply)
{
    return Exchange([&frame] { return frame; }, replyLength, accept, reply);
}

RecorderLink::ReplyCheck RecorderLink::ChecksumReply()
{
    return [](const QByteArray &sent, const QByteArray &reply) {
        return RecorderProtocol::ReplyChecksumValid(sent, reply);
    };
}

RecorderLink::ReplyCheck RecorderLink::EchoReply(quint8 cmd)
{
    return [cmd](const QByteArray &, const QByteArray &reply) { return RecorderProtocol::EchoValid(reply, cmd); };
}

// One attempt without a resend; the reply may be shorter than asked, so the caller must check it.
RecorderLink::SingleResult RecorderLink::ExchangeOnce(const QByteArray &frame, int replyLength, QByteArray *reply)
{
    Clock &clock = AppClock();
    clock.Pump();
    SendFrame(frame);
    const int wait = WaitForReply(replyLength);
    if (wait == WaitCancelled)
        return SingleResult::Cancelled;
    if (wait == WaitSilence)
        return SingleResult::Silence;
    const QByteArray got = ReadReply(replyLength);
    if (reply)
        *reply = got;
    return SingleResult::Reply;
}

bool RecorderLink::RequirePort()
{
    if (RecoverPort())
        return true;
    host_.SetStatusBarGeneral(PickText("COM-порт занят другой программой или не работает",
                                       "COM-port is occupied by another program or not working",
                                       "COM-Port wird von einem anderen Programm belegt oder funktioniert nicht",
                                       "Le port COM est occupe par un autre programme ou ne fonctionne pas"));
    return false;
}

// ---- cancel and the start-up timer

void RecorderLink::btnLinkCancelClick()
{
    LinkCancelled = true;
}

void RecorderLink::EndForExit()
{
    LinkCancelled = true;
    if (processWriter_)
        processWriter_->Abandon();
}

void RecorderLink::Timer1Timer()
{
    ++timerTicks_;
    if (timerTicks_ == 1) {
        // The timer is restarted before the read because the read blocks this handler; the second
        // tick arrives through the pump and can cancel a read still waiting for first contact.
        host_.SetStartupTimerEnabled(false);
        host_.SetStartupTimerInterval(StartupSecondTickMs);
        host_.SetStartupTimerEnabled(true);
        startupReadRunning_ = true;
        struct Done {
            bool &flag;
            ~Done() { flag = false; }
        } done{startupReadRunning_};
        host_.RunStartupRead();
    } else if (timerTicks_ == 2) {
        host_.SetStartupTimerEnabled(false);
        host_.ReleaseStartupTimer();
        // Only the start-up read is stopped; a later operation keeps running.
        if (FirstContactPending && startupReadRunning_)
            LinkCancelled = true;
    }
}

// ---- the operation frame

LinkOperation::LinkOperation(RecorderLink &link, const Options &options) : link_(link)
{
    if (link_.LinkBusy)
        return;
    // Set before the spacing wait, which pumps events: a handler run there must already find the
    // link taken.
    link_.LinkBusy = true;
    held_ = true;
    idleLampOnExit_ = options.IdleLampOnExit;
    LinkHost &host = link_.Host();
    try {
        if (!options.StartText.isEmpty())
            host.SetStatusBarGeneral(options.StartText);
        link_.WaitCommandSpacing(options.Spacing);
        link_.LinkCancelled = false;
        host.ClearStatus();
        if (options.ShowCancel)
            host.SetLinkCancelVisible(true);
    } catch (...) {
        // The destructor does not run when a constructor throws, so the link is released here.
        Release();
        throw;
    }
}

LinkOperation::~LinkOperation()
{
    Release();
}

// A frame that never got the link must not free it for the real holder. LinkBusy is cleared last
// because LampIdle pumps events, and a handler could otherwise start an operation halfway through.
void LinkOperation::Release()
{
    if (!held_)
        return;
    held_ = false;
    LinkHost &host = link_.Host();
    host.SetLinkCancelVisible(false);
    host.SetProgressBarVisible(false);
    try {
        if (idleLampOnExit_ || link_.LampColour() != LinkLamp::Error)
            link_.LampIdle();
    } catch (...) {
        // A handler run by the pump failed; the link is released all the same.
    }
    link_.LinkBusy = false;
}
