/*
 * Declares the adapter that lets the remote command layer act on the main window. Each
 * RemoteCommandTarget override forwards to the CmainDlg it was built with, which it holds by
 * reference and does not own.
 */
#pragma once

#include "app/remote_command.h"

class CmainDlg;

// The remote control commands acted out on the main window, its Phone page and its calls.
// GUI thread only.
class MainWindowCommands : public RemoteCommandTarget
{
public:
    explicit MainWindowCommands(CmainDlg &window);

    bool engineRunning() const override;
    CallTargetFacts callTargetFacts() const override;
    void hideMainWindow() override;
    void showDialer() override;
    void exitApplication() override;
    void postCommand(const QString &text) override;
    void answerFirstRinging() override;
    void hangUpActiveCalls() override;
    void cancelOutgoingCalls() override;
    void toggleHold() override;
    void transferCall(const QString &target) override;
    void sendDtmf(const QString &digits) override;
    void call(const QString &number) override;
    void sendMessage(const QString &number, const QString &message) override;
    void toggleMicrophoneMute() override;
    void toggleSpeakerMute() override;
    void microphoneUp() override;
    void microphoneDown() override;
    void speakerUp() override;
    void speakerDown() override;

private:
    // Not owned: the window must outlive this object, since every command reaches through this
    // reference.
    CmainDlg &m_window;
};
