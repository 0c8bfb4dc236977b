#pragma once

#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QString>

#include <functional>
#include <vector>

namespace lumatap {

// Outcome of a command: a JSON reply, or an error that says what went wrong.
struct Reply {
    enum class Status { Ok, NotFound, ArgumentError };

    Status status = Status::Ok;
    QJsonValue value; // the reply when ok
    QString error;    // the message otherwise

    bool ok() const { return status == Status::Ok; }
    static Reply success(QJsonValue v = QJsonValue::Null) { return {Status::Ok, std::move(v), {}}; }
    static Reply notFound(const QString& command);
    static Reply badArgument(const QString& command, const QString& argument,
                             const QString& expected);
};

// The in-process command/event bus between the native side and the two views.
// Commands run on the main thread and answer synchronously. Events reach every
// listener in registration order; an emission from another thread is queued to the
// main thread, keeping the order in which that thread emitted.
class Bridge : public QObject {
    Q_OBJECT
public:
    using Command = std::function<Reply(const QJsonObject& args)>;
    using Handler = std::function<void(const QJsonValue& payload)>;
    using ListenerId = quint64;

    explicit Bridge(QObject* parent = nullptr);

    // Registers (or replaces) the command `name`.
    void addCommand(const QString& name, Command command);

    // Runs the command `name` with its named arguments. Unknown names fail as not found.
    Reply invoke(const QString& name, const QJsonObject& args = {});

    // Broadcasts an event; callable from any thread.
    void emit(const QString& name, const QJsonValue& payload);

    ListenerId listen(const QString& name, Handler handler);
    void unlisten(ListenerId id);

private:
    void deliver(const QString& name, const QJsonValue& payload);

    struct Listener {
        ListenerId id;
        QString event;
        std::shared_ptr<Handler> handler;
    };

    QHash<QString, Command> commands_;
    std::vector<Listener> listeners_;
    ListenerId nextId_ = 1;
};

// Argument decoding shared by the commands: each returns false and fills `error`
// when the member is missing or of another JSON type.
bool argBool(const QJsonObject& args, const QString& command, const QString& name, bool& out,
             Reply& error);
bool argString(const QJsonObject& args, const QString& command, const QString& name, QString& out,
               Reply& error);
bool argNumber(const QJsonObject& args, const QString& command, const QString& name, double& out,
               Reply& error);

} // namespace lumatap
