#include "core/bridge.h"

#include <QMetaObject>
#include <QThread>

namespace lumatap {

Reply Reply::notFound(const QString& command) {
    return {Status::NotFound, QJsonValue::Null,
            QStringLiteral("command %1 not found").arg(command)};
}

Reply Reply::badArgument(const QString& command, const QString& argument, const QString& expected) {
    return {Status::ArgumentError, QJsonValue::Null,
            QStringLiteral("invalid args `%1` for command `%2`: expected %3")
                .arg(argument, command, expected)};
}

Bridge::Bridge(QObject* parent)
    : QObject(parent) {}

void Bridge::addCommand(const QString& name, Command command) {
    commands_.insert(name, std::move(command));
}

Reply Bridge::invoke(const QString& name, const QJsonObject& args) {
    const auto it = commands_.constFind(name);
    if (it == commands_.constEnd()) {
        return Reply::notFound(name);
    }
    return (*it)(args);
}

void Bridge::emit(const QString& name, const QJsonValue& payload) {
    if (QThread::currentThread() != thread()) {
        // Queued calls to one receiver run in posting order, so a thread's events keep theirs.
        QMetaObject::invokeMethod(
            this, [this, name, payload] { deliver(name, payload); }, Qt::QueuedConnection);
        return;
    }
    deliver(name, payload);
}

Bridge::ListenerId Bridge::listen(const QString& name, Handler handler) {
    const ListenerId id = nextId_++;
    listeners_.push_back({id, name, std::make_shared<Handler>(std::move(handler))});
    return id;
}

void Bridge::unlisten(ListenerId id) {
    std::erase_if(listeners_, [id](const Listener& l) { return l.id == id; });
}

void Bridge::deliver(const QString& name, const QJsonValue& payload) {
    // A handler may add or remove listeners: walk a snapshot, and skip the ones removed meanwhile.
    std::vector<std::pair<ListenerId, std::shared_ptr<Handler>>> targets;
    for (const auto& l : listeners_) {
        if (l.event == name) {
            targets.emplace_back(l.id, l.handler);
        }
    }
    for (const auto& [id, handler] : targets) {
        const bool alive = std::any_of(listeners_.begin(), listeners_.end(),
                                       [id = id](const Listener& l) { return l.id == id; });
        if (alive) {
            (*handler)(payload);
        }
    }
}

bool argBool(const QJsonObject& args, const QString& command, const QString& name, bool& out,
             Reply& error) {
    const QJsonValue v = args.value(name);
    if (!v.isBool()) {
        error = Reply::badArgument(command, name, QStringLiteral("a boolean"));
        return false;
    }
    out = v.toBool();
    return true;
}

bool argString(const QJsonObject& args, const QString& command, const QString& name, QString& out,
               Reply& error) {
    const QJsonValue v = args.value(name);
    if (!v.isString()) {
        error = Reply::badArgument(command, name, QStringLiteral("a string"));
        return false;
    }
    out = v.toString();
    return true;
}

bool argNumber(const QJsonObject& args, const QString& command, const QString& name, double& out,
               Reply& error) {
    const QJsonValue v = args.value(name);
    if (!v.isDouble()) {
        error = Reply::badArgument(command, name, QStringLiteral("a number"));
        return false;
    }
    out = v.toDouble();
    return true;
}

} // namespace lumatap
