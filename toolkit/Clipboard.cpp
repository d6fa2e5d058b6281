#include "toolkit/Clipboard.h"

#include "toolkit/Platform.h"

#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>
#include <QTimer>

void FetchClipboardText(QClipboard::Mode mode, QObject* context, std::function<void(std::optional<QString>)> done)
{
    QPointer<QObject> guard(context);
    auto answer = [guard, done = std::move(done)](std::optional<QString> text) {
        if (guard)
            done(std::move(text));
    };
    if (auto& f = Platform::seams().fetchClipboardText) {
        // The seam answers when it likes; the answer is still never given
        // before this call returns.
        f(mode, [guard, answer](std::optional<QString> text) {
            QTimer::singleShot(0, guard ? guard.data() : qApp, [answer, text = std::move(text)] { answer(text); });
        });
        return;
    }
    std::optional<QString> text;
    if (const QMimeData* data = QGuiApplication::clipboard()->mimeData(mode); data && data->hasText())
        text = data->text();
    QTimer::singleShot(0, context, [answer, text = std::move(text)] { answer(text); });
}
