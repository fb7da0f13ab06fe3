// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "FormLanguage.h"
#include "ProgramState.h"
#include "SettingsFile.h"
#include "Shell.h"

class FormClient;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QShortcut;
class QTimer;
class TForm2;
class TForm3;
class TForm4;
class QtEventPump;

// The main window: the action buttons, the log, the progress display and the language box. It
// owns the program-wide state and the drivers, and it is the Shell through which the workflows
// talk to the user.
class TForm1 : public QWidget, public Shell {
    Q_OBJECT

public:
    static constexpr int kClientWidth = 512;
    static constexpr int kClientHeight = 492;

    // `arguments` as the program was started (program name first). `programDirectory` holds
    // Marquell.ini and the marker files and ends in '/'.
    TForm1(const QStringList& arguments, const QString& programDirectory);
    ~TForm1() override;

    ProgramState& State() { return m_state; }
    // The file given on the command line with a command; empty without one.
    const QString& CmdLineFileName() const { return cmdLineFileName; }
    TForm2* Form2() const { return m_form2.get(); }
    TForm3* Form3() const { return m_form3.get(); }
    TForm4* Form4() const { return m_form4.get(); }

    // Shell.
    void Log(const QString& line) override;
    void ProgressStart(qint32 maximum, bool hex) override;
    void ProgressStep(qint32 position, bool hex) override;
    void ProgressClear() override;
    MessageAnswer Ask(const QString& caption, const QString& text, MessageIcon icon,
                      MessageButtons buttons) override;
    std::optional<QString> ChooseOpenFile(const FileDialogRequest& request) override;
    std::optional<QString> ChooseSaveFile(const FileDialogRequest& request) override;
    void ShowHeaderDialog(const QString& caption, const HeaderLines& lines) override;
    void ChooseWriteActions(WriteActions& actions) override;
    QString ChooseMemorySize() override;
    void SetBusy(bool busy) override;

    QPushButton* BtnWrite = nullptr;
    QPushButton* BtnRead = nullptr;
    QPushButton* BtnWriteControl = nullptr;
    QPushButton* BtnReadFileInfo = nullptr;
    QPushButton* BtnReadDongleInfo = nullptr;
    QPushButton* BtnReadControlInfo = nullptr;
    QLabel* LLanguage = nullptr;
    QComboBox* CBLanguage = nullptr;
    QGroupBox* GBHardware = nullptr;
    QCheckBox* CBConnector = nullptr;
    QCheckBox* CBDirect = nullptr;
    QGroupBox* GBOptions = nullptr;
    QCheckBox* CBEraseAll = nullptr;
    QProgressBar* ProgressBar = nullptr;
    QLabel* ProgressLabel = nullptr;
    QPlainTextEdit* Memo1 = nullptr;
    QLabel* LSoftVers = nullptr;
    QLabel* ImageQV = nullptr;
    QPushButton* BtnQuit = nullptr;
    QPushButton* BtnCancel = nullptr;
    QTimer* TimerCmdLine = nullptr;

signals:
    // The window has run its shutdown sequence and closes; the program ends with
    // State().exitCode.
    void closed();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CreateControls();
    void BindLanguage();
    void FormCreate();
    void FormClose();
    void ReadSettings();
    void WriteSettings();
    qint32 OptionBits() const;

    void BtnWriteClick();
    void BtnReadClick();
    void BtnWriteControlClick();
    void BtnReadFileInfoClick();
    // "Read File Info" on `fileName` (empty: chosen in the open dialog).
    void ReadFileInfo(const QString& fileName);
    void BtnReadDongleInfoClick();
    void BtnReadControlInfoClick();
    void BtnQuitClick();
    void BtnCancelClick();
    void CBConnectorClick(bool checked);
    void CBDirectClick(bool checked);
    void CBEraseAllClick(bool checked);
    void CBLanguageChange(int itemIndex);
    void TimerCmdLineTimer();
    void UpdateDriverTypes();

    // Runs a workflow inside the busy frame; a close asked for meanwhile happens afterwards. The
    // focus goes back to `button`, which started it, when the window is idle again.
    void RunFramed(QPushButton* button, const std::function<void()>& workflow);
    void CloseWhenPending();
    void SetProgressLabel(const QString& text);
    void ApplyLanguage(int language);
    void NameForScreenReaders();

    QStringList m_arguments;
    ProgramState m_state;
    // The file of a command line with two parameters: while it is not empty, the write, the read
    // and the control programming take it in place of their file dialogs.
    QString cmdLineFileName;
    std::unique_ptr<QtEventPump> m_pump;
    std::unique_ptr<TDongleDriver> dongleDriver;
    std::unique_ptr<TZRC3Driver> controlDriver;
    FormLanguage siLang1;
    std::unique_ptr<TForm2> m_form2;
    std::unique_ptr<TForm3> m_form3;
    std::unique_ptr<TForm4> m_form4;
    QShortcut* m_escape = nullptr;
    FormClient* m_formClient = nullptr;
    QPushButton* m_actionButton = nullptr;  // the button whose action runs
    QPointer<QWidget> m_focusBeforeBusy;

    int m_actionDepth = 0;  // > 0 while a handler runs its workflow
    bool m_busy = false;
    bool m_closePending = false;
    bool m_closed = false;
    bool m_cmdLineActionRan = false;
    bool m_placed = false;
};
