// SPDX-License-Identifier: GPL-3.0-or-later
// Every caption of the four forms is shown whole, in every language and after every switch: each
// label, button, check box, group box title and combo box item is measured in its font against the
// room the style leaves for text inside its control, and no control runs into another or out of
// its window.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QStyleOptionGroupBox>
#include <QTemporaryDir>

#include "AppTestSupport.h"
#include "TForm1.h"
#include "TForm2.h"
#include "TForm3.h"
#include "TForm4.h"
#include "TestLanguages.h"

namespace {

// A caption that needs more room than it has.
struct Clip {
    QString where;
    QString text;
    int needed = 0;
    int room = 0;
};

void PrintTo(const Clip& clip, std::ostream* os) {
    *os << clip.where.toStdString() << " \"" << clip.text.toStdString() << "\" needs "
        << clip.needed << " px, has " << clip.room << " px";
}

QString Where(const QWidget* control) {
    return control->window()->objectName() + u'.' + control->objectName() + QStringLiteral(" (") +
           QFontInfo(control->font()).family() + u' ' +
           QString::number(QFontInfo(control->font()).pixelSize()) + QStringLiteral(" px)");
}

int Width(const QWidget* control, const QString& text, bool mnemonic) {
    const QFontMetrics metrics(control->font());
    return mnemonic ? metrics.size(Qt::TextShowMnemonic, text).width()
                    : metrics.horizontalAdvance(text);
}

// The room for text inside each kind of control, as the style lays the control out.
void Measure(QWidget* control, std::vector<Clip>& clips) {
    QStyle* style = control->style();
    const auto check = [&](const QString& text, int needed, int room) {
        if (!text.isEmpty() && needed > room) {
            clips.push_back({Where(control), text, needed, room});
        }
    };
    if (auto* button = qobject_cast<QPushButton*>(control)) {
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        if (button->autoDefault() || button->isDefault()) {
            option.features |= QStyleOptionButton::AutoDefaultButton;
        }
        // The style keeps its button margin between the text and the bevel.
        const int room =
            style->subElementRect(QStyle::SE_PushButtonContents, &option, button).width() -
            style->pixelMetric(QStyle::PM_ButtonMargin, &option, button);
        check(button->text(), Width(button, button->text(), true), room);
    } else if (auto* box = qobject_cast<QCheckBox*>(control)) {
        QStyleOptionButton option;
        option.initFrom(box);
        option.text = box->text();
        const QRect text = style->subElementRect(QStyle::SE_CheckBoxContents, &option, box);
        check(box->text(), Width(box, box->text(), true), text.width());
    } else if (auto* group = qobject_cast<QGroupBox*>(control)) {
        QStyleOptionGroupBox option;
        option.initFrom(group);
        option.text = group->title();
        option.textAlignment = group->alignment();
        option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
        const QRect label =
            style->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, group);
        // The title must end inside the frame's right line.
        check(group->title(), Width(group, group->title(), true),
              group->width() - 1 - label.left());
    } else if (auto* combo = qobject_cast<QComboBox*>(control)) {
        QStyleOptionComboBox option;
        option.initFrom(combo);
        option.editable = combo->isEditable();
        option.frame = combo->hasFrame();
        const QRect field = style->subControlRect(QStyle::CC_ComboBox, &option,
                                                  QStyle::SC_ComboBoxEditField, combo);
        // An editable box shows its text in a line edit, which keeps 2 px on either side.
        const int room = field.width() - (combo->isEditable() ? 4 : 0);
        for (int i = 0; i < combo->count(); ++i) {
            check(combo->itemText(i), Width(combo, combo->itemText(i), false), room);
        }
    } else if (auto* label = qobject_cast<QLabel*>(control)) {
        check(label->text(), Width(label, label->text(), label->buddy() != nullptr),
              label->contentsRect().width());
    }
}

// Captions, and controls that leave their window or cover a neighbour that is shown.
std::vector<Clip> Problems(QWidget* form) {
    // The dialogs are the main window's children, but windows of their own.
    QList<QWidget*> controls = form->findChildren<QWidget*>();
    controls.removeIf([form](const QWidget* control) { return control->window() != form; });
    std::vector<Clip> clips;
    for (QWidget* control : controls) {
        Measure(control, clips);
    }
    for (QWidget* control : controls) {
        if (control->isHidden() || control->objectName().isEmpty() ||
            control->objectName().startsWith(QStringLiteral("qt_"))) {
            continue;
        }
        QWidget* parent = control->parentWidget();
        if (!parent->rect().contains(control->geometry())) {
            clips.push_back({Where(control), QStringLiteral("<leaves its parent>"), 0, 0});
        }
        for (QWidget* sibling : parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (sibling != control && sibling->window() == form && !sibling->isHidden() &&
                !sibling->objectName().isEmpty() &&
                control->geometry().intersects(sibling->geometry()) &&
                control->objectName() < sibling->objectName()) {
                clips.push_back({Where(control),
                                 QStringLiteral("<covers ") + sibling->objectName() + u'>', 0, 0});
            }
        }
    }
    return clips;
}

struct FitCase {
    std::string name;
    std::vector<int> languages;  // chosen one after the other in the language box
};

// Each language of the table on its own after the English start, and the switches between
// languages whose fonts and sizes differ.
std::vector<FitCase> FitCases() {
    std::vector<FitCase> cases;
    for (int language = 1; language <= Catalogue::kLanguages; ++language) {
        std::vector<int> chosen{kEnglish};
        if (language != kEnglish) {
            chosen.push_back(language);
        }
        cases.push_back({Catalogue::LanguageCode(language).toStdString(), chosen});
    }
    cases.push_back({"ChineseThenDeutsch", {kEnglish, kChinese, kDeutsch}});
    cases.push_back({"DeutschThenChinese", {kEnglish, kDeutsch, kChinese}});
    cases.push_back({"BackToEnglish", {kEnglish, kDeutsch, kChinese, kEnglish}});
    return cases;
}

class LanguageFitTest : public testing::TestWithParam<FitCase> {
protected:
    QTemporaryDir m_dir;
};

// The fonts the layout was measured with, as scripts/setup.sh installs them.
TEST(LanguageFitFonts, TheMeasuredFontsAreInstalled) {
    const QStringList families = QFontDatabase::families();
    for (const char* family : {"DejaVu Sans Condensed", "Noto Sans CJK SC"}) {
        EXPECT_TRUE(families.contains(QLatin1String(family)))
            << family << " is missing: install fonts-dejavu-extra and fonts-noto-cjk";
    }
}

TEST_P(LanguageFitTest, EveryCaptionFitsItsControl) {
    TForm1 form(QStringList{QStringLiteral("marquell")}, m_dir.path() + u'/');
    form.show();
    // The dialogs are shown without their event loops: measured as they stand, then hidden.
    QWidget* dialogs[] = {form.Form2(), form.Form3(), form.Form4()};
    for (int language : GetParam().languages) {
        if (language != kEnglish) {
            ChooseLanguage(form, language);
        }
        SCOPED_TRACE("language " + Catalogue::LanguageCode(language).toStdString());
        for (QWidget* dialog : dialogs) {
            dialog->show();
        }
        for (QWidget* window : {static_cast<QWidget*>(&form), dialogs[0], dialogs[1], dialogs[2]}) {
            const std::vector<Clip> problems = Problems(window);
            EXPECT_TRUE(problems.empty())
                << window->objectName().toStdString() << ": " << testing::PrintToString(problems);
        }
        for (QWidget* dialog : dialogs) {
            dialog->hide();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Switches, LanguageFitTest, testing::ValuesIn(FitCases()),
                         [](const testing::TestParamInfo<FitCase>& info) {
                             return info.param.name;
                         });

// Growing is only for texts that need it: the English forms keep their drawn geometry, also after
// a round through the other languages.
TEST(LanguageFitLayout, EnglishKeepsTheDrawnGeometry) {
    QTemporaryDir dir;
    TForm1 form(QStringList{QStringLiteral("marquell")}, dir.path() + u'/');
    QList<QWidget*> windows{&form, form.Form2(), form.Form3(), form.Form4()};
    QStringList before;
    const auto geometries = [&] {
        QStringList all;
        for (QWidget* window : windows) {
            for (QWidget* control : window->findChildren<QWidget*>()) {
                if (!control->objectName().isEmpty() &&
                    !control->objectName().startsWith(QStringLiteral("qt_"))) {
                    const QRect g = control->geometry();
                    all << QStringLiteral("%1.%2 %3,%4 %5x%6")
                               .arg(window->objectName(), control->objectName())
                               .arg(g.x())
                               .arg(g.y())
                               .arg(g.width())
                               .arg(g.height());
                }
            }
        }
        return all;
    };
    before = geometries();
    for (int language : {kDeutsch, kChinese, kDeutsch, kEnglish}) {
        ChooseLanguage(form, language);
    }
    EXPECT_EQ(geometries(), before);
}

}  // namespace
