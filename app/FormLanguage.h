// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

// A form's share of the catalogue and the language it shows: captions, fonts and item lists per
// component. Switching to a language applies its captions (the catalogue gives the English one
// where the language has none) and the fonts and lists it gives; a font or list it leaves empty
// stays as it was.
class FormLanguage {
public:
    explicit FormLanguage(QString form);

    // `component` is the catalogue's name; the form itself goes by its class name.
    void BindCaption(const QString& component, std::function<void(const QString&)> setter);
    // The font of `widget`: the catalogue's family and size where given. A language without a size
    // (Deutsch) shows `designPixelSize`, also after one that had its own (Chinese), so that the
    // captions come back to the size their controls were drawn for. A widget without its own
    // family follows its parent's.
    void BindFont(const QString& component, QWidget* widget, int designPixelSize = 0);
    // An item list (or the lines of a memo), and the text of a list control.
    void BindItems(const QString& component, std::function<void(const QStringList&)> setter);
    void BindItemText(const QString& component, std::function<void(const QString&)> setter);

    // Applies the design language (1) whatever is shown now; called once, when the form is built.
    void ApplyDesign();
    // Switches to `language`; nothing when it is the current one or no language of the
    // catalogue's table (0, which typing into the language box gives). Returns whether anything
    // was applied.
    bool SetActiveLanguage(int language);
    int ActiveLanguage() const { return m_language; }

    // Pixels of a font size given in points, at the 96 pixels per inch the layout was made for.
    static int PointsToPixels(int points);

private:
    struct FontBinding {
        QString component;
        QWidget* widget = nullptr;
        std::optional<QString> family;
        std::optional<int> pixelSize;
        std::optional<int> designPixelSize;
    };
    struct TextBinding {
        QString component;
        std::function<void(const QString&)> setter;
    };
    struct ItemsBinding {
        QString component;
        std::function<void(const QStringList&)> setter;
    };

    void Apply(int language);
    static void SetFont(const FontBinding& binding);

    QString m_form;
    int m_language = 0;
    std::vector<TextBinding> m_captions;
    std::vector<ItemsBinding> m_items;
    std::vector<TextBinding> m_itemTexts;
    std::vector<FontBinding> m_fonts;
};

// A caption as a screen reader's name for the control it labels: without its mnemonic '&' and the
// colon after it ("&Language:" names "Language").
QString CaptionAsName(const QString& caption);
