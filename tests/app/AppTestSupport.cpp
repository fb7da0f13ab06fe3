// SPDX-License-Identifier: GPL-3.0-or-later
#include "AppTestSupport.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include "FontSubstitutions.h"
#include "TForm1.h"

namespace {

// Widget tests need one QApplication for the whole run, on the offscreen platform unless the
// caller chose another.
class QtApplicationEnvironment : public testing::Environment {
public:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
        }
        static int argc = 1;
        static char name[] = "app_tests";
        static char* argv[] = {name, nullptr};
        m_app = std::make_unique<QApplication>(argc, argv);
        InstallFontSubstitutions();
    }
    void TearDown() override { m_app.reset(); }

private:
    std::unique_ptr<QApplication> m_app;
};

[[maybe_unused]] testing::Environment* const kEnvironment =
    testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

}  // namespace

void WhenModal(std::function<void(QWidget* modal)> action) {
    auto* poll = new QTimer(qApp);
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, action = std::move(action)] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr || !modal->isVisible()) {
            return;
        }
        poll->stop();
        poll->deleteLater();
        action(modal);
    });
    poll->start();
}

void ClickButton(QWidget* modal, const QString& text) {
    for (QAbstractButton* button : modal->findChildren<QAbstractButton*>()) {
        if (button->text().remove(QChar('&')) == text && button->isVisible()) {
            button->click();
            return;
        }
    }
    ADD_FAILURE() << "no button " << text.toStdString() << " in " << ModalText(modal).toStdString();
    modal->close();
}

QString ModalText(QWidget* modal) {
    QStringList parts{modal->windowTitle()};
    for (QLabel* label : modal->findChildren<QLabel*>()) {
        if (!label->text().isEmpty()) {
            parts << label->text();
        }
    }
    return parts.join(QStringLiteral(" | "));
}

ModalAnswerer::ModalAnswerer(std::function<QString(QWidget* modal)> answer)
    : m_answer(std::move(answer)), m_poll(new QTimer(this)) {
    m_poll->setInterval(5);
    connect(m_poll, &QTimer::timeout, this, &ModalAnswerer::Poll);
    m_poll->start();
}

ModalAnswerer::~ModalAnswerer() = default;

void ModalAnswerer::Poll() {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr || !modal->isVisible()) {
        return;
    }
    seen << ModalText(modal);
    const QString chosen = m_answer ? m_answer(modal) : QString();
    if (!chosen.isEmpty()) {
        ClickButton(modal, chosen);
    } else if (auto* box = qobject_cast<QMessageBox*>(modal); box && box->defaultButton()) {
        box->defaultButton()->click();
    } else if (auto* ok = modal->findChild<QPushButton*>(QStringLiteral("BtnOK"))) {
        ok->click();
    } else {
        ADD_FAILURE() << "cannot answer " << ModalText(modal).toStdString();
        modal->close();
    }
}

void ChooseLanguage(TForm1& form, int language) {
    form.CBLanguage->setCurrentIndex(language - 1);
    emit form.CBLanguage->activated(language - 1);
}
