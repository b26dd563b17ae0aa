/*
 * Puts the program's state into the desktop's tray and turns clicks there into calls of the
 * functions it was given. Changes from the state watch, a new buttons summary and a new function
 * for asking again all end in Update, which sets the tooltip and the ask-again item afresh from
 * the watch's current state, and the picture too while the icon is not hidden. Hiding is final:
 * the flag it sets stops later showing and redrawing.
 */
#include "platform/qt/tray.h"

#include <QAction>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QWidget>

#include "platform/qt/log_view.h"
#include "platform/qt/state_icon.h"
#include "platform/qt/state_watch.h"

namespace platform {

Tray::Tray(QWidget* window, StateWatch& state, TrayActions actions)
    : QObject(window),
      state_(state),
      actions_(std::move(actions)),
      icon_(new QSystemTrayIcon(this)),
      menu_(new QMenu(window)) {
    menu_->addAction(QStringLiteral("Show message log"), this, [this] { actions_.showLog(); });
    menu_->addAction(QStringLiteral("Display connected devices"), this,
                     [this] { actions_.displayDevices(); });
    // An empty std::function throws when called, so without a virtual device the item is left out
    // altogether.
    if (actions_.virtualDevice)
        menu_->addAction(QStringLiteral("Virtual device..."), this,
                         [this] { actions_.virtualDevice(); });
    menu_->addSeparator();
    menu_->addAction(QStringLiteral("Exit"), this, [this] { actions_.exit(); });
    icon_->setContextMenu(menu_);
    connect(icon_, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason why) {
                if (why == QSystemTrayIcon::Trigger) actions_.toggleWindow();
            });
    // Subscribe reports only later changes, so Update runs once here to give the icon its first
    // picture and tooltip.
    state_.Subscribe(this, [this] { Update(); });
    Update();
}

void Tray::Show() {
    if (!hidden_) icon_->show();
}

bool Tray::Shown() const { return !hidden_ && icon_->isVisible(); }

void Tray::Hide() {
    hidden_ = true;
    icon_->hide();
}

void Tray::ShowButtons(QString summary) {
    buttons_ = std::move(summary);
    Update();
}

QString Tray::ToolTip() const {
    QString text = StateText(state_.State());
    if (buttons_.isEmpty()) return text;
    // A client takes the buttons over while it is connected.
    return text + (state_.State().clientConnected
                       ? QStringLiteral("\nButtons: the client's while it is connected")
                       : QStringLiteral("\nButtons without a client: ") + buttons_);
}

void Tray::SetAskAgain(std::function<void()> askAgain) {
    askAgainAction_ = std::move(askAgain);
    if (!askAgainAction_) {
        // Deleting the action also takes it out of the menu; the pointer goes back to null so that
        // Update skips it and a later call can make a new one.
        delete askAgain_;
        askAgain_ = nullptr;
        return;
    }
    // Made once: a second function only replaces the stored one, which the lambda looks up at each
    // click.
    if (askAgain_ == nullptr) {
        askAgain_ = new QAction(QStringLiteral("Ask the desktop again to type shortcuts"), menu_);
        connect(askAgain_, &QAction::triggered, this, [this] {
            if (askAgainAction_) askAgainAction_();
        });
        // Before the separator and Exit.
        menu_->insertAction(menu_->actions().value(menu_->actions().size() - 2), askAgain_);
    }
    Update();
}

void Tray::Update() {
    if (!hidden_) icon_->setIcon(StateIcon(state_.State(), state_.LampLit(), kTrayIconSizes));
    // It names the client's program, as whoever started it chose.
    icon_->setToolTip(PlainToolTip(ToolTip()));
    // Asking again makes sense once the desktop has answered no (or closed the session).
    if (askAgain_ != nullptr) askAgain_->setVisible(!state_.State().keysProblem.empty());
}

}  // namespace platform
