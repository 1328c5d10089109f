/*
 * Fills the database of a running local backend with accounts and history, or plays a client's
 * actions against it, from the command line. seedCommand and simulateCommand parse their
 * arguments, read host and database name from the ready file the server wrote (connectToData),
 * then call seedDemo or seedScale, or run simulate's statements as the chosen client so the
 * server's triggers and procedures produce live notifications. Each seeder works in one
 * transaction and refuses to run twice for the same trainer e-mail. Each fixes the SQL random
 * seed, creates accounts while triggers are on, loads kRoutineFunction and the temporary
 * seed_clients table, and switches triggers off with session_replication_role around the bulk
 * inserts and kLogsSql.
 */
#include "seed/Seed.h"

#include "auth/Users.h"
#include "core/PgConnection.h"
#include "seed/SeedSql.h"

#include <QCommandLineParser>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QTextStream>
#include <sodium.h>

#include <memory>

namespace novaro::local::seed {

namespace {

// seedDemo looks up this e-mail to tell whether demo data is already present, and simulate uses it
// as the default --trainer.
const QString kDemoTrainer = QStringLiteral("coach@demo.novaro.test");
// Appended to each client's e-mail prefix from kClients and to the nutritionist's prefix.
const QString kDemoDomain = QStringLiteral("@demo.novaro.test");

// One member of the fixed demo cast. adherence, quietDays and hardRate go into seed_clients only
// for active clients; pending and inactive entries carry zeros that are never read.
struct DemoClient {
  const char* name;
  const char* email;
  const char* language;
  const char* status;  // relation status
  double adherence;
  int quietDays;
  double hardRate;
};

// Quiet clients (Sophie, Carmen), frequent hard ratings (Lucía, Marco), two pending, one ended.
const DemoClient kClients[] = {
    {"Emma Thompson", "emma.thompson", "en", "active", 0.9, 1, 0.04},
    {"Oliver Bennett", "oliver.bennett", "en", "active", 0.75, 1, 0.08},
    {"Sophie Clarke", "sophie.clarke", "en", "active", 0.6, 12, 0.05},
    {"James Walker", "james.walker", "en", "pending", 0, 0, 0},
    {"Lucía Fernández", "lucia.fernandez", "es", "active", 0.85, 1, 0.25},
    {"Javier Morales", "javier.morales", "es", "active", 0.65, 2, 0.1},
    {"Carmen Ruiz", "carmen.ruiz", "es", "active", 0.4, 20, 0.0},
    {"Alejandro Navarro", "alejandro.navarro", "es", "inactive", 0, 0, 0},
    {"Giulia Romano", "giulia.romano", "it", "active", 0.95, 1, 0.05},
    {"Marco Bianchi", "marco.bianchi", "it", "active", 0.7, 1, 0.3},
    {"Francesca Esposito", "francesca.esposito", "it", "pending", 0, 0, 0},
    {"Luca Ricci", "luca.ricci", "it", "active", 0.8, 1, 0.05},
};

// Draws 16 characters with libsodium's uniform generator; sizeof(alphabet) - 1 leaves out the
// terminating NUL, so every index points at a real character. The alphabet omits l, I, O, 0 and 1.
// sodium_init may be called more than once; only a negative result means failure.
QString randomPassword() {
  static const char alphabet[] = "abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
  if (sodium_init() < 0) throw std::runtime_error("libsodium failed to initialise");
  QString out;
  for (int i = 0; i < 16; ++i) out += QLatin1Char(alphabet[randombytes_uniform(sizeof(alphabet) - 1)]);
  return out;
}

// Returns the new user's id, which the callers bind as a uuid. The creation time is set 70 days
// back: 70 * 24 * 3600 * 1000 = 6,048,000,000 ms, more than an int holds, so the 70LL keeps the
// product in 64 bits.
QString createUser(PgConnection& db, const QString& email, const QString& password, const QString& name,
                   const QString& role, const QString& language, bool fastHashing) {
  return auth::createEmailUser(db,
                               auth::NewUser{email, password,
                                             QJsonObject{{QStringLiteral("full_name"), name},
                                                         {QStringLiteral("role"), role},
                                                         {QStringLiteral("language"), language}},
                                             true},
                               fastHashing, QDateTime::currentMSecsSinceEpoch() - 70LL * 24 * 3600 * 1000);
}

// The database of a running `serve --data DIR`, from the ready file it wrote.
std::unique_ptr<PgConnection> connectToData(const QString& dataDir) {
  // Only the ready file's existence is checked, not whether the server behind it still runs; a
  // stopped server shows up later as a connection error.
  QFile ready(QDir(dataDir).filePath(QStringLiteral("backend.json")));
  if (!ready.open(QIODevice::ReadOnly))
    throw std::runtime_error("no backend.json in " + dataDir.toStdString() + ": start `serve --data DIR` first");
  // A malformed file gives a null document whose object() is empty, so it is reported below as
  // lacking pgHost or database instead of as a parse error.
  const QJsonObject info = QJsonDocument::fromJson(ready.readAll()).object();
  const QString host = info.value(QStringLiteral("pgHost")).toString();
  const QString database = info.value(QStringLiteral("database")).toString();
  if (host.isEmpty() || database.isEmpty()) throw std::runtime_error("backend.json lacks pgHost or database");
  // Conninfo values are quoted so a folder name cannot add connection options.
  const auto quote = [](QString v) -> QString { return QStringLiteral("'") + v.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('\''), QStringLiteral("\\'")) + QStringLiteral("'"); };
  // The lambda escapes backslashes before quotes, so the backslash added in front of a quote is
  // not doubled again; a folder named a'b becomes 'a\'b'. The user is always postgres.
  return std::make_unique<PgConnection>(QStringLiteral("host=%1 dbname=%2 user=postgres").arg(quote(host), quote(database)));
}

// Writes the prefixed message to stderr and returns exit code 1, so callers can end with return
// fail(...).
int fail(const QString& message) {
  QTextStream(stderr) << "novaro-local-backend: " << message << Qt::endl;
  return 1;
}

// Matches the e-mail case-insensitively and yields an empty string when no user has it, which
// every caller treats as not found.
QString idOf(PgConnection& db, const QString& email) {
  const PgResult r = db.exec(QStringLiteral("select id::text from auth.users where lower(email) = lower($1)"), {email});
  return r.rows() ? r.text(0, 0) : QString();
}

// The JWT-style claims handed to actAs, so later statements run as this user under the
// authenticated role, with sub set to the user's id.
QJsonObject claimsOf(const QString& userId) {
  return QJsonObject{{QStringLiteral("sub"), userId}, {QStringLiteral("role"), QStringLiteral("authenticated")}};
}

}  // namespace

// Seeds one trainer, one nutritionist and the twelve kClients clients with relations, routines,
// history, invites and notifications, all in one transaction so a failure leaves nothing behind.
DemoResult seedDemo(PgConnection& db, const QString& password) {
  DemoResult result;
  result.trainerEmail = kDemoTrainer;
  result.password = password;
  db.transaction([&] {
    // Throwing inside the transaction rolls it back before anything is written.
    if (!idOf(db, kDemoTrainer).isEmpty()) throw std::runtime_error("the demo data is already there");
    // Makes every later random() call in this session repeat from run to run, including the invite
    // tokens below.
    db.exec(QStringLiteral("select setseed(0.42)"));
    const QString trainer = createUser(db, kDemoTrainer, password, QStringLiteral("Daniela Costa"), QStringLiteral("trainer"),
                                       QStringLiteral("en"), false);
    // The nutritionist is created with the client role and promoted with the update below, with
    // role_confirmed set.
    const QString nutritionist = createUser(db, QStringLiteral("elena.marchetti") + kDemoDomain, password,
                                            QStringLiteral("Elena Marchetti"), QStringLiteral("client"), QStringLiteral("it"), true);
    db.exec(QStringLiteral("update public.profiles set role = 'nutritionist', role_confirmed = true where id = $1::uuid"),
            {nutritionist});
    // Filled in kClients order; the second loop reads it back by position with the same order.
    QStringList clientIds;
    for (const DemoClient& c : kClients)
      clientIds.append(createUser(db, QString::fromLatin1(c.email) + kDemoDomain, password, QString::fromUtf8(c.name),
                                  QStringLiteral("client"), QString::fromLatin1(c.language), true));

    // Relations, routines and history are written without the triggers, so seeding sends no
    // notifications; the inbox gets a curated few below.
    db.execScript(QStringLiteral("set local session_replication_role = replica"));
    // Must run before any pg_temp.seed_routine call.
    db.execScript(kRoutineFunction);
    // on commit drop removes the table when the transaction ends; it gets one row per active
    // client.
    db.execScript(QStringLiteral("create temp table seed_clients (client_id uuid, adherence float8, quiet_days int, "
                                 "hard_rate float8) on commit drop"));
    const QString gym = db.exec(QStringLiteral("insert into public.gyms (name, created_by) values ('Palestra Centrale', $1::uuid) "
                                               "returning id::text"),
                                {trainer})
                            .text(0, 0);
    db.exec(QStringLiteral("insert into public.gym_memberships (gym_id, profile_id, role) values ($1::uuid, $2::uuid, 'trainer')"),
            {gym, trainer});

    // index is incremented as each id is fetched, so inside the loop body it is the client's
    // 1-based position.
    int index = 0;
    for (const DemoClient& c : kClients) {
      const QString client = clientIds.at(index++);
      const QString status = QString::fromLatin1(c.status);
      // Only this entry's relation is tied to the gym; the others bind a null QVariant, giving a
      // null gym_id.
      const bool javier = QLatin1String(c.email) == QLatin1String("javier.morales");
      // Pending relations are invited 2 days ago with a null accepted_at; the rest are invited 60
      // - index days ago and accepted a day later. The first client (index 1) gets 59 and 58 days;
      // the twelfth gets 48 and 47.
      db.exec(QStringLiteral("insert into public.professional_clients (professional_id, client_id, gym_id, status, service_type, "
                             "invited_at, accepted_at) values ($1::uuid, $2::uuid, $3::uuid, $4, 'training', "
                             "now() - make_interval(days => $5::int), case when $4 <> 'pending' then now() - "
                             "make_interval(days => $5::int - 1) end)"),
              {trainer, client, javier ? QVariant(gym) : QVariant(), status, status == QLatin1String("pending") ? 2 : 60 - index});
      // Only active clients get a routine and a seed_clients row, so pending and inactive ones
      // have no workout history.
      if (status == QLatin1String("active")) {
        // The routine name is the first word of the client's name plus the suffix; odd positions
        // get strength, even ones hypertrophy. The last argument dates the routine 58 days back.
        db.exec(QStringLiteral("select pg_temp.seed_routine($1::uuid, $2::uuid, $3, true, $4, now() - interval '58 days')"),
                {trainer, client, QString(QString::fromUtf8(c.name).section(QLatin1Char(' '), 0, 0) + QStringLiteral(" — Strength Block")),
                 index % 2 ? QStringLiteral("strength") : QStringLiteral("hypertrophy")});
        db.exec(QStringLiteral("insert into pg_temp.seed_clients values ($1::uuid, $2, $3, $4)"),
                {client, c.adherence, c.quietDays, c.hardRate});
      }
      // This one client also gets a nutrition relation with the nutritionist, with shared cross
      // data, and two meal plans, only one of them active.
      if (QLatin1String(c.email) == QLatin1String("giulia.romano")) {
        db.exec(QStringLiteral("insert into public.professional_clients (professional_id, client_id, status, service_type, "
                               "share_cross_data, invited_at, accepted_at) values ($1::uuid, $2::uuid, 'active', 'nutrition', "
                               "true, now() - interval '40 days', now() - interval '39 days')"),
                {nutritionist, client});
        db.exec(QStringLiteral("insert into public.meal_plans (client_id, professional_id, name, is_active, target_calories, "
                               "target_protein, target_carbs, target_fat) values "
                               "($1::uuid, $2::uuid, 'Lean Bulk', true, 2600, 150, 320, 75), "
                               "($1::uuid, $2::uuid, 'Maintenance', false, 2300, 130, 270, 70)"),
                {client, nutritionist});
      }
      // Counts every kClients entry whatever its status, so the result reports 12.
      ++result.clients;
    }
    // Routine templates not yet assigned to anyone.
    db.exec(QStringLiteral("select pg_temp.seed_routine($1::uuid, null, 'Beginner Full Body', false, 'endurance', now() - interval '30 days')"),
            {trainer});
    db.exec(QStringLiteral("select pg_temp.seed_routine($1::uuid, null, 'Power Phase (backlog)', false, 'power', now() - interval '10 days')"),
            {trainer});

    // Runs after seed_clients is filled and while triggers are off.
    db.execScript(kLogsSql);
    // Three invites: one never sent, one sent twice, and one already past expires_at. The tokens
    // come from random(), so they repeat thanks to setseed.
    db.exec(QStringLiteral(
                "insert into public.professional_invites (professional_id, email, service_type, token, created_at, expires_at, "
                "sent_at, send_count) values "
                "($1::uuid, 'nina.patel@example.com', 'training', md5(random()::text) || md5(random()::text), now() - interval '1 day', "
                " now() + interval '13 days', null, 0), "
                "($1::uuid, 'diego.santos@example.com', 'training', md5(random()::text) || md5(random()::text), now() - interval '4 days', "
                " now() + interval '10 days', now() - interval '2 days', 2), "
                "($1::uuid, 'paolo.greco@example.com', 'training', md5(random()::text) || md5(random()::text), now() - interval '20 days', "
                " now() - interval '6 days', now() - interval '19 days', 1)"),
            {trainer});
    // Written directly because triggers are off. Rows older than 2 days are marked read an hour
    // after creation; the comparison is strict, so the 2-day-old report stays unread, as do the
    // 1-day, 20-hour and 5-hour rows.
    db.exec(QStringLiteral(
                "insert into public.notifications (profile_id, type, data, created_at, read_at) "
                "select $1::uuid, n.type, n.data, now() - n.age, case when n.age > interval '2 days' then now() - n.age + interval '1 hour' end "
                "from (values "
                " ('client_accepted_invite', jsonb_build_object('clientName', 'Luca Ricci', 'serviceType', 'training'), interval '3 days'), "
                " ('client_completed_workout', jsonb_build_object('clientName', 'Emma Thompson', 'dayName', 'Upper Body', 'weekday', 1), interval '20 hours'), "
                " ('client_hard_rating', jsonb_build_object('clientName', 'Marco Bianchi', 'exerciseName', 'Back Squat'), interval '5 hours'), "
                " ('client_inactive', jsonb_build_object('clientName', 'Carmen Ruiz', 'days', 20), interval '1 day'), "
                " ('weekly_training_report', jsonb_build_object('completedWorkouts', 23, 'activeClients', 9), interval '2 days')"
                ") as n(type, data, age)"),
            {trainer});
    // set local would end with the transaction anyway; restoring origin here makes any statement
    // added after this line run with triggers on.
    db.execScript(QStringLiteral("set local session_replication_role = origin"));
  });
  return result;
}

// Creates one trainer with clients numbered 1..clients, each with an active relation, an active
// routine and generated logs, then returns the log counts.
ScaleResult seedScale(PgConnection& db, int clients, const QString& password) {
  ScaleResult result;
  result.clients = clients;
  // N is part of the e-mail, so accounts of different sizes can coexist while a repeat of the same
  // N is refused.
  result.trainerEmail = QStringLiteral("scale-%1@bench.novaro.test").arg(clients);
  db.transaction([&] {
    if (!idOf(db, result.trainerEmail).isEmpty()) throw std::runtime_error("this scale account is already there");
    db.exec(QStringLiteral("select setseed(0.17)"));
    const QString trainer =
        createUser(db, result.trainerEmail, password, QStringLiteral("Scale Trainer"), QStringLiteral("trainer"), QStringLiteral("en"), false);
    db.execScript(kRoutineFunction);
    db.execScript(QStringLiteral("create temp table seed_clients (client_id uuid, adherence float8, quiet_days int, "
                                 "hard_rate float8) on commit drop"));
    // Client e-mails pad the number to five digits (7 becomes 00007). Adherence cycles 0.5..0.9,
    // every 17th client is quiet for 15 days, and the hard rate cycles 0..0.18 in steps of 0.03.
    for (int i = 1; i <= clients; ++i) {
      const QString client = createUser(db, QStringLiteral("client-%1-%2@bench.novaro.test").arg(clients).arg(i, 5, 10, QLatin1Char('0')),
                                        password, QStringLiteral("Client %1").arg(i), QStringLiteral("client"), QStringLiteral("en"), true);
      db.exec(QStringLiteral("insert into pg_temp.seed_clients values ($1::uuid, $2, $3, $4)"),
              {client, 0.5 + (i % 5) * 0.1, i % 17 == 0 ? 15 : 1, (i % 7) * 0.03});
    }
    // Accounts are created above with triggers still on; only the relations, routines and logs
    // below skip them.
    db.execScript(QStringLiteral("set local session_replication_role = replica"));
    // One set-based insert covers every client in seed_clients instead of a statement per client.
    db.exec(QStringLiteral("insert into public.professional_clients (professional_id, client_id, status, service_type, invited_at, "
                           "accepted_at) select $1::uuid, client_id, 'active', 'training', now() - interval '70 days', "
                           "now() - interval '69 days' from pg_temp.seed_clients"),
            {trainer});
    // row_number() over () numbers the routines Block 1..N in whatever order the rows come.
    db.exec(QStringLiteral("select pg_temp.seed_routine($1::uuid, client_id, 'Block ' || row_number() over (), true, 'strength', "
                           "now() - interval '60 days') from pg_temp.seed_clients"),
            {trainer});
    db.execScript(kLogsSql);
    // Counts only the logs of this account's clients, not those already in the tables.
    const PgResult counts = db.exec(
        QStringLiteral("select (select count(*) from public.exercise_logs where client_id in (select client_id from pg_temp.seed_clients)), "
                       "(select count(*) from public.exercise_set_logs where client_id in (select client_id from pg_temp.seed_clients))"));
    result.logs = counts.text(0, 0).toLongLong();
    result.setLogs = counts.text(0, 1).toLongLong();
    db.execScript(QStringLiteral("set local session_replication_role = origin"));
  });
  // Runs after commit, outside the transaction, and only when seeding succeeded, since a failure
  // throws before this line; it refreshes planner statistics for the two tables that just grew.
  db.execScript(QStringLiteral("analyze public.exercise_logs; analyze public.exercise_set_logs"));
  return result;
}

int seedCommand(const QStringList& args) {
  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral("Fill the database of a running backend."));
  parser.addHelpOption();
  parser.addPositionalArgument(QStringLiteral("seed"), QStringLiteral("command"));
  const QCommandLineOption data(QStringLiteral("data"), QStringLiteral("Data folder of the running backend."), QStringLiteral("DIR"));
  const QCommandLineOption demo(QStringLiteral("demo"), QStringLiteral("A demo trainer with clients, routines and eight weeks of workouts."));
  const QCommandLineOption scale(QStringLiteral("scale"), QStringLiteral("A large account with N clients (benchmarks)."), QStringLiteral("N"));
  const QCommandLineOption password(QStringLiteral("password"), QStringLiteral("Password of the seeded accounts (default: random)."),
                                    QStringLiteral("PASSWORD"));
  parser.addOptions({data, demo, scale, password});
  parser.process(args);
  // Checked before connecting, so a missing folder is reported without touching the database.
  if (!parser.isSet(data)) return fail(QStringLiteral("--data DIR is required"));
  // Equal flags mean both or neither were given; exactly one is required.
  if (parser.isSet(demo) == parser.isSet(scale)) return fail(QStringLiteral("give either --demo or --scale N"));
  // A random password is printed in the result lines so the seeded accounts can be signed into.
  const QString secret = parser.isSet(password) ? parser.value(password) : randomPassword();
  // Applies to a given password; a random one always has 16 characters.
  if (secret.size() < 8) return fail(QStringLiteral("--password needs at least 8 characters"));
  try {
    auto db = connectToData(parser.value(data));
    QTextStream out(stdout);
    if (parser.isSet(demo)) {
      const DemoResult r = seedDemo(*db, secret);
      out << "demo trainer: " << r.trainerEmail << " password: " << r.password << Qt::endl
          << r.clients << " clients (e-mails like emma.thompson" << kDemoDomain << ", same password)" << Qt::endl;
      return 0;
    }
    bool ok = false;
    const int n = parser.value(scale).toInt(&ok);
    // N is checked only after connecting, so a bad N is reported only once the backend is
    // reachable.
    if (!ok || n < 1 || n > 100000) return fail(QStringLiteral("--scale must be between 1 and 100000"));
    QElapsedTimer timer;
    timer.start();
    const ScaleResult r = seedScale(*db, n, secret);
    // ScaleResult carries no password, so the local secret is printed.
    out << "scale trainer: " << r.trainerEmail << " password: " << secret << Qt::endl
        << r.clients << " clients, " << r.logs << " workout logs, " << r.setLogs << " set logs in "
        << QString::number(timer.elapsed() / 1000.0, 'f', 1) << " s" << Qt::endl;
    return 0;
  } catch (const std::exception& e) {
    return fail(QString::fromUtf8(e.what()));
  }
}

// Performs one client action for a trainer's client as that client would, so triggers and
// procedures produce the same notifications a live desktop client receives.
int simulateCommand(const QStringList& args) {
  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral(
      "Client activity a running desktop client sees live. Actions: accept-invitation, complete-day, hard-rating, "
      "inactive-alert, weekly-report."));
  parser.addHelpOption();
  parser.addPositionalArgument(QStringLiteral("simulate"), QStringLiteral("command"));
  parser.addPositionalArgument(QStringLiteral("action"), QStringLiteral("what the client does"));
  const QCommandLineOption data(QStringLiteral("data"), QStringLiteral("Data folder of the running backend."), QStringLiteral("DIR"));
  const QCommandLineOption trainerOption(QStringLiteral("trainer"), QStringLiteral("Trainer's e-mail (default: the demo trainer)."),
                                         QStringLiteral("EMAIL"), kDemoTrainer);
  const QCommandLineOption clientOption(QStringLiteral("client"), QStringLiteral("Client's e-mail (default: one that fits)."),
                                        QStringLiteral("EMAIL"));
  const QCommandLineOption daysOption(QStringLiteral("days"), QStringLiteral("inactive-alert: days without a workout."),
                                      QStringLiteral("N"), QStringLiteral("7"));
  parser.addOptions({data, trainerOption, clientOption, daysOption});
  parser.process(args);
  const QStringList positional = parser.positionalArguments();
  // The first positional argument is the command word itself; a missing action stays empty and
  // falls through to the unknown-action branch.
  const QString action = positional.size() > 1 ? positional.at(1) : QString();
  if (!parser.isSet(data)) return fail(QStringLiteral("--data DIR is required"));

  try {
    auto db = connectToData(parser.value(data));
    // The trainer defaults to the demo trainer's e-mail.
    const QString trainer = idOf(*db, parser.value(trainerOption));
    if (trainer.isEmpty()) return fail(QStringLiteral("no trainer with that e-mail"));
    const QString clientEmail = parser.value(clientOption);
    // With no --client the id stays empty and pickClient binds null, accepting any client of the
    // trainer.
    const QString chosenClient = clientEmail.isEmpty() ? QString() : idOf(*db, clientEmail);
    if (!clientEmail.isEmpty() && chosenClient.isEmpty()) return fail(QStringLiteral("no client with that e-mail"));
    QTextStream out(stdout);

    // A client of this trainer whose training relation has the status.
    const auto pickClient = [&](const QString& status) {
      // Relations other than pending must also have an active routine from this trainer. The
      // oldest invitation wins. Returns the client id and the relation id.
      const PgResult r = db->exec(
          QStringLiteral("select pc.client_id::text, pc.id::text from public.professional_clients pc "
                         "where pc.professional_id = $1::uuid and pc.service_type = 'training' and pc.status = $2 "
                         "and ($3::uuid is null or pc.client_id = $3::uuid) "
                         "and ($2 = 'pending' or exists (select 1 from public.routines r where r.client_id = pc.client_id "
                         "and r.trainer_id = pc.professional_id and r.is_active)) order by pc.invited_at limit 1"),
          {trainer, status, chosenClient.isEmpty() ? QVariant() : QVariant(chosenClient)});
      // Thrown outside the transactions, so the action stops before any write.
      if (r.rows() == 0) throw std::runtime_error("no client of this trainer fits (status " + status.toStdString() + ")");
      return std::pair{r.text(0, 0), r.text(0, 1)};
    };

    if (action == QLatin1String("accept-invitation")) {
      // The relation id selects the row to update; the client id supplies the claims.
      const auto [client, relation] = pickClient(QStringLiteral("pending"));
      db->transaction([&] {
        // The update runs as the client, so the row policies of professional_clients decide
        // whether it may change the status.
        db->actAs(QStringLiteral("authenticated"), claimsOf(client));
        const PgResult r = db->exec(QStringLiteral("update public.professional_clients set status = 'active' "
                                                   "where id = $1::uuid and status = 'pending'"),
                                    {relation});
        // Anything but exactly one changed row aborts the transaction, leaving the invitation
        // pending.
        if (r.affected() != 1) throw std::runtime_error("the client may not accept this invitation");
      });
      out << "accepted invitation " << relation << Qt::endl;
    } else if (action == QLatin1String("complete-day") || action == QLatin1String("hard-rating")) {
      const bool hard = action == QLatin1String("hard-rating");
      const auto [client, relation] = pickClient(QStringLiteral("active"));
      // The day lookup runs before actAs, under the connection's own role.
      db->transaction([&] {
        // Today's routine day when there is one, else the first day.
        const PgResult day = db->exec(
            QStringLiteral("select d.id::text from public.routine_days d join public.routines r on r.id = d.routine_id "
                           "where r.client_id = $1::uuid and r.trainer_id = $2::uuid and r.is_active "
                           "order by (d.weekday = extract(dow from now())::int) desc nulls last, d.\"order\" limit 1"),
            {client, trainer});
        if (day.rows() == 0) throw std::runtime_error("the client has no active routine");
        const QString dayId = day.text(0, 0);
        // From here the inserts run as the client, so policies and triggers see the client's own
        // writes.
        db->actAs(QStringLiteral("authenticated"), claimsOf(client));
        // Two statements: a set log's policy must see its workout log, which a CTE would hide.
        db->exec(QStringLiteral("insert into public.exercise_logs (client_id, exercise_id, exercise_name_snapshot, sets_completed, "
                                "reps_completed, weight_used, difficulty_level) select $1::uuid, e.id, e.name, e.sets, e.reps, "
                                "e.weight, case when $3 and e.\"order\" = 0 then 'hard' else 'medium' end from public.exercises e "
                                "where e.routine_day_id = $2::uuid and (not $3 or e.\"order\" = 0)"),
                 {client, dayId, hard});
        // Matches the logs just inserted through created_at = now(), since now() is fixed for the
        // whole transaction. Each log gets one set row per exercise_sets row, with the targets
        // copied as actuals. For hard-rating only the day's first exercise is logged, as hard.
        db->exec(QStringLiteral("insert into public.exercise_set_logs (client_id, exercise_id, exercise_log_id, set_number, "
                                "actual_reps, actual_weight, actual_rpe) select $1::uuid, l.exercise_id, l.id, s.set_number, "
                                "s.target_reps, s.target_weight, s.target_rpe from public.exercise_logs l "
                                "join public.exercise_sets s on s.exercise_id = l.exercise_id "
                                "where l.client_id = $1::uuid and l.created_at = now()"),
                 {client});
        // Only complete-day marks the day complete; hard-rating just logs the rated exercise.
        if (!hard) db->exec(QStringLiteral("select public.complete_routine_day($1::uuid)"), {dayId});
      });
      out << (hard ? "rated an exercise hard" : "completed a routine day") << " for client " << client << Qt::endl;
    } else if (action == QLatin1String("inactive-alert")) {
      bool ok = false;
      // Defaults to 7 days when --days is absent.
      const int days = parser.value(daysOption).toInt(&ok);
      if (!ok || days < 1) return fail(QStringLiteral("--days must be a positive number"));
      // The function's result is cast to text and printed as is.
      const PgResult r = db->exec(QStringLiteral("select public.notify_inactive_clients($1::int)::text"), {days});
      out << "inactive-client alerts: " << r.text(0, 0) << Qt::endl;
    } else if (action == QLatin1String("weekly-report")) {
      const PgResult r = db->exec(QStringLiteral("select public.send_weekly_training_reports()::text"));
      out << "weekly reports: " << r.text(0, 0) << Qt::endl;
    } else {
      return fail(QStringLiteral("unknown action; use accept-invitation, complete-day, hard-rating, inactive-alert or weekly-report"));
    }
    return 0;
  } catch (const PgError& e) {
    // A PgError is reported through its message field; other exceptions through what().
    return fail(e.message);
  } catch (const std::exception& e) {
    return fail(QString::fromUtf8(e.what()));
  }
}

}  // namespace novaro::local::seed
