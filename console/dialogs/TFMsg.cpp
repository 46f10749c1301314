/*
 * Builds a frameless, fixed-size message dialog and a function that shows it modally. The
 * constructor lays out the caption band, the read-only memo and a side column holding the picture
 * and the buttons. SetKind then picks the caption, colours, picture and buttons from the tables by
 * one index. SetMessage fills the memo, and the buttons and reject end the dialog with 1 or 2,
 * which ShowMsg returns after deleting the dialog.
 */
#include "console/dialogs/TFMsg.h"

#include "console/dialogs/CaptionBand.h"
#include "console/dialogs/CentreOnScreen.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <array>

namespace {

constexpr int kWidth = 500;
constexpr int kHeight = 380;
constexpr int kCaptionHeight = 73;
constexpr int kMargin = 5;
constexpr int kSideWidth = 160;
constexpr int kImageArea = 160;
constexpr int kImageSize = 128;
constexpr int kButtonRowHeight = 91;
constexpr int kButtonRowInset = 15;
constexpr int kFontSize = 16;
constexpr int kMaxLinesWithoutScrollBars = 18;

// One row per kind: the caption text, the band's border colour and the caption's text colour, each
// as ARGB.
struct MessageKind {
    const char* caption;
    QRgb border;
    QRgb text;
};

constexpr std::array<MessageKind, 4> kKinds{{
    {"Impostazione", 0x00C08000, 0xFFFFFFFF},
    {"Informazione", 0xFFFFFFFF, 0xFF000000},
    {"Conferma", 0xFFFFFF00, 0xFF000000},
    {"ATTENZIONE!!!", 0xFFFF0000, 0xFFFFFFFF},
}};

// Pictures in the same order as kKinds, chosen by the same index.
constexpr std::array<const char*, 4> kImages{
    ":/images/dialog/confirm.svg", ":/images/dialog/info.svg", ":/images/dialog/question.svg",
    ":/images/dialog/critical.svg"};

// Copies the base font so its family and style stay, changing only the pixel size.
QFont SizedFont(const QFont& base, int pixels) {
    QFont font(base);
    font.setPixelSize(pixels);
    return font;
}

QPushButton* MakeButton(const char* name, const char* text) {
    auto* button = new QPushButton(QLatin1String(text));
    button->setObjectName(QLatin1String(name));
    button->setFixedSize(60, 61);
    button->setFont(SizedFont(button->font(), kFontSize));
    return button;
}

// Line breaks as a memo splits its text: CR LF, a lone LF or a lone CR.
int LineCount(const QString& text) {
    // Example: "a", CR LF, "b", LF, "c" counts 3, because the CR LF pair moves i past the LF so
    // the pair counts once.
    int lines = 1;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
            ++i;
        if (text[i] == u'\r' || text[i] == u'\n')
            ++lines;
    }
    return lines;
}

// Writes the colour's four components as integers from 0 to 255 for a style sheet rule.
QString ColourRule(QRgb argb) {
    const QColor colour = QColor::fromRgba(argb);
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(colour.red())
        .arg(colour.green())
        .arg(colour.blue())
        .arg(colour.alpha());
}

} // namespace

TFMsg::TFMsg(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
    , rctCaption(new CaptionBand)
    , pnlCaption(new QWidget)
    , lblCaption(new QLabel)
    , pnlBody(new QWidget)
    , mmoMessage(new QPlainTextEdit)
    , lytSide(new QWidget)
    , lytImage(new QWidget)
    , imgImage(new QLabel)
    , lytButtons(new QWidget)
    , btnCancel(MakeButton("btnCancel", "No"))
    , btnOK(MakeButton("btnOK", "Si")) {
    setObjectName(QStringLiteral("FMsg"));
    setFixedSize(kWidth, kHeight);
    rctCaption->setObjectName(QStringLiteral("rctCaption"));
    pnlCaption->setObjectName(QStringLiteral("pnlCaption"));
    lblCaption->setObjectName(QStringLiteral("lblCaption"));
    pnlBody->setObjectName(QStringLiteral("pnlBody"));
    mmoMessage->setObjectName(QStringLiteral("mmoMessage"));
    lytSide->setObjectName(QStringLiteral("lytSide"));
    lytImage->setObjectName(QStringLiteral("lytImage"));
    imgImage->setObjectName(QStringLiteral("imgImage"));
    lytButtons->setObjectName(QStringLiteral("lytButtons"));

    // The border, as thick as the margin, is where the kind's colour shows; the light fill never
    // changes.
    rctCaption->setFixedHeight(kCaptionHeight);
    rctCaption->setFillColor(QColor::fromRgba(0xFFE0E0E0));
    rctCaption->setBorderWidth(kMargin);
    // The band is light whatever the dark style says: caption panel and label stay see-through.
    pnlCaption->setStyleSheet(QStringLiteral("background: transparent;"));
    lblCaption->setFont(SizedFont(lblCaption->font(), kFontSize));
    lblCaption->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // The band's inner layout keeps the caption panel inside the border by that same margin.
    auto* band = new QVBoxLayout(rctCaption);
    band->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    band->addWidget(pnlCaption);
    auto* caption = new QHBoxLayout(pnlCaption);
    caption->setContentsMargins(kMargin, 0, kMargin, 0);
    caption->addWidget(lblCaption);

    // Both scroll bars start hidden; SetMessage turns them on only for long texts.
    mmoMessage->setReadOnly(true);
    mmoMessage->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    mmoMessage->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    mmoMessage->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    imgImage->setFixedSize(kImageSize, kImageSize);
    imgImage->setAlignment(Qt::AlignCenter);
    lytImage->setFixedSize(kImageArea, kImageArea);
    auto* image = new QVBoxLayout(lytImage);
    image->setContentsMargins(0, 0, 0, 0);
    image->addWidget(imgImage, 0, Qt::AlignCenter);

    // Cancel sits at the left and OK at the right, with the stretch pushing them apart.
    lytButtons->setFixedHeight(kButtonRowHeight);
    auto* buttons = new QHBoxLayout(lytButtons);
    buttons->setContentsMargins(kMargin, kButtonRowInset, kMargin, kButtonRowInset);
    buttons->addWidget(btnCancel);
    buttons->addStretch(1);
    buttons->addWidget(btnOK);

    // The side column keeps the picture at the top and the buttons at the bottom, and the stretch
    // takes the height between them.
    lytSide->setFixedWidth(kSideWidth);
    auto* side = new QVBoxLayout(lytSide);
    side->setContentsMargins(0, 0, 0, 0);
    side->setSpacing(0);
    side->addWidget(lytImage);
    side->addStretch(1);
    side->addWidget(lytButtons);

    // Only the memo stretches across the body, so it takes whatever width the fixed side column
    // leaves.
    auto* memo = new QVBoxLayout;
    memo->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    memo->addWidget(mmoMessage);
    auto* body = new QHBoxLayout(pnlBody);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    body->addLayout(memo, 1);
    body->addWidget(lytSide);

    auto* window = new QVBoxLayout(this);
    window->setContentsMargins(0, 0, 0, 0);
    window->setSpacing(0);
    window->addWidget(rctCaption);
    window->addWidget(pnlBody, 1);

    connect(btnOK, &QPushButton::clicked, this, &TFMsg::btnOKClick);
    connect(btnCancel, &QPushButton::clicked, this, &TFMsg::btnCancelClick);
    // Gives a new dialog the look of kind 2, matching the members' initial values, before any
    // caller picks a kind.
    SetKind(2);
}

void TFMsg::SetMessage(const QString& text) {
    mmoMessage->clear();
    mmoMessage->setPlainText(text);
    // A text of more than 18 lines, counted by LineCount's rules, shows both bars as needed;
    // otherwise both stay off, even if wrapping makes the text taller than the memo.
    const Qt::ScrollBarPolicy policy = LineCount(text) > kMaxLinesWithoutScrollBars
                                           ? Qt::ScrollBarAsNeeded
                                           : Qt::ScrollBarAlwaysOff;
    mmoMessage->setVerticalScrollBarPolicy(policy);
    mmoMessage->setHorizontalScrollBarPolicy(policy);
}

void TFMsg::SetKind(int kind) {
    // Read as unsigned, so negative kinds are out of range too.
    m_kind = static_cast<unsigned>(kind) < kKinds.size() ? kind : 1;
    const MessageKind& look = kKinds[static_cast<size_t>(m_kind)];
    lblCaption->setText(QLatin1String(look.caption));
    rctCaption->setBorderColor(QColor::fromRgba(look.border));
    // The label's own rule outranks whatever text colour the application's style sheet sets.
    lblCaption->setStyleSheet(
        QStringLiteral("background: transparent; color: %1;").arg(ColourRule(look.text)));

    // The picture follows the kind index and is drawn at 128 by 128 pixels.
    m_imageIndex = m_kind;
    imgImage->setPixmap(QIcon(QLatin1String(kImages[static_cast<size_t>(m_imageIndex)]))
                            .pixmap(QSize(kImageSize, kImageSize)));

    // Only kind 2 asks a question and shows Si and No; every other kind shows a single OK button
    // and hides No.
    const bool question = m_kind == 2;
    btnOK->setText(question ? QStringLiteral("Si") : QStringLiteral("OK"));
    btnCancel->setText(QStringLiteral("No"));
    btnCancel->setVisible(question);
}

// Gives result 2 rather than QDialog's usual 0, so callers of exec and of ShowMsg see the same
// decline code.
void TFMsg::reject() {
    done(2);
}

void TFMsg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormShow();
}

void TFMsg::keyPressEvent(QKeyEvent* event) {
    FormKeyDown(event);
    QDialog::keyPressEvent(event);
}

void TFMsg::btnOKClick() {
    done(1);
}

void TFMsg::btnCancelClick() {
    done(2);
}

// Runs from showEvent after the base class, so focus lands on OK once the dialog is visible and
// Enter presses it.
void TFMsg::FormShow() {
    btnOK->setFocus(Qt::OtherFocusReason);
}

void TFMsg::FormKeyDown(QKeyEvent*) {
    // No key of its own: Enter presses the focused button, Escape declines (reject).
}

int ShowMsg(const QString& text, int kind, QWidget* parent) {
    QPointer<TFMsg> dialog = new TFMsg(parent);
    dialog->SetMessage(text);
    dialog->SetKind(kind);
    CentreOnScreen(dialog);
    // Runs a nested loop until done is called; any result other than 1 is reported as 2.
    const int result = dialog->exec();
    // The dialog may already be gone with its parent when the nested loop returns.
    delete dialog.data();
    return result == 1 ? 1 : 2;
}
