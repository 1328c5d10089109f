// Notifications created by client activity and scheduled jobs, their broadcast on the
// owner's private topic, who may read that topic, and the avatar bucket's rules.
#include "SqlExpect.h"
#include "SqlFixture.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <gtest/gtest.h>

using novaro::local::PgConnection;
using novaro::local::PgError;
using novaro::testing::Actor;
using novaro::testing::PgTestDatabase;
using novaro::testing::refusedWith;
using novaro::testing::SqlFixture;

namespace {

// Each test gets a fresh SqlFixture with two trainers and a client, an active training relation
// between the first trainer and the client, and a routine with one day and one exercise for that
// relation.
class NotificationTest : public ::testing::Test {
 protected:
  // Without a database every test is skipped. The inserts run in dependency order: the routine
  // needs both users, the day needs the routine's id and the exercise needs the day's id.
  void SetUp() override {
    if (!PgTestDatabase::available()) GTEST_SKIP() << PgTestDatabase::skipReason().toStdString();
    f = std::make_unique<SqlFixture>();
    trainer = {QStringLiteral("trainer"),
               f->createUser(QStringLiteral("coach@example.test"), QStringLiteral("Coach"), QStringLiteral("trainer"))};
    other = {QStringLiteral("other"),
             f->createUser(QStringLiteral("other@example.test"), QStringLiteral("Other"), QStringLiteral("trainer"))};
    client = {QStringLiteral("client"),
              f->createUser(QStringLiteral("cleo@example.test"), QStringLiteral("Cleo"), QStringLiteral("client"))};
    // The relation's id is kept so that a test can end this relation later, as
    // CompletingARoutineDayTellsItsTrainer does.
    relation = f->relate(trainer.id, client.id, QStringLiteral("active"));
    routine = f->scalar(QStringLiteral("insert into routines (trainer_id, client_id, name, is_active) "
                                       "values ($1, $2, 'Strength', true) returning id"),
                        {trainer.id, client.id});
    day = f->scalar(QStringLiteral("insert into routine_days (routine_id, day_name, weekday) values ($1, 'Push', 1) "
                                   "returning id"),
                    {routine});
    exercise = f->scalar(QStringLiteral("insert into exercises (routine_day_id, name, sets, reps) "
                                        "values ($1, 'Bench', 3, '8') returning id"),
                         {day});
    // Start from a clean slate: relating the client above already notified the trainer.
    f->admin().exec(QStringLiteral("delete from notifications"));
    // Queued realtime messages are cleared as well, so a test that joins messages to notifications
    // sees only the rows it caused; the broadcast test depends on finding exactly one.
    f->admin().exec(QStringLiteral("delete from realtime.messages"));
  }

  // The trainer's notifications of a type, as {data} objects, oldest first.
  QList<QJsonObject> notifications(const QString& profile, const QString& type) {
    // Reads through the admin connection, so the rows returned do not depend on any user's read
    // rights. Ordering by created_at makes index 0 the oldest; the hard-rating test relies on this
    // when it reads rows[1].
    const auto r = f->admin().exec(QStringLiteral("select data from notifications where profile_id = $1 and type = $2 "
                                                  "order by created_at"),
                                   {profile, type});
    QList<QJsonObject> out;
    // Each data column is parsed as JSON. A value that is not a JSON object becomes an empty
    // QJsonObject, so a field check on it fails instead of crashing.
    for (int i = 0; i < r.rows(); ++i) out << QJsonDocument::fromJson(r.bytes(i, 0)).object();
    return out;
  }

  // Recreated in every SetUp, so no state carries over from one test to the next.
  std::unique_ptr<SqlFixture> f;
  Actor trainer, other, client;
  QString relation, routine, day, exercise;
};

// The trainer's notification row, its realtime message and the listen announcement must all match
// one another.
TEST_F(NotificationTest, AcceptedInvitationIsBroadcastOnTheTrainersPrivateTopicAfterCommit) {
  // A separate connection starts listening before the change. It can only hear announcements made
  // after its listen has run.
  const auto listener = f->database().connect();
  listener->execScript(QStringLiteral("listen realtime_messages"));
  const Actor joiner{QStringLiteral("joiner"),
                     f->createUser(QStringLiteral("joy@example.test"), QStringLiteral("Joy"), QStringLiteral("client"))};
  // A pending relation is made directly. The check below shows that merely inviting does not
  // produce an acceptance notice.
  const QString pending = f->relate(trainer.id, joiner.id, QStringLiteral("pending"));
  EXPECT_TRUE(notifications(trainer.id, QStringLiteral("client_accepted_invite")).isEmpty());

  // The client accepts in the companion app.
  f->execAs(joiner, QStringLiteral("update professional_clients set status = 'active' where id = $1"), {pending});

  // The notice already exists once execAs returns, so it is written as part of the client's update
  // itself and not by a later job.
  const auto rows = notifications(trainer.id, QStringLiteral("client_accepted_invite"));
  ASSERT_EQ(rows.size(), 1);
  EXPECT_EQ(rows[0].value(QStringLiteral("clientName")).toString(), QStringLiteral("Joy"));
  EXPECT_EQ(rows[0].value(QStringLiteral("clientId")).toString(), joiner.id);
  // The same acceptance also stamps accepted_at on the relation row.
  EXPECT_EQ(f->scalar(QStringLiteral("select (accepted_at is not null)::text from professional_clients where id = $1"),
                      {pending}),
            QStringLiteral("true"));

  // Joining on the payload's id field ties each message to its notification row. One row here
  // means one broadcast for one notification.
  const auto message = f->admin().exec(
      QStringLiteral("select m.id, m.topic, m.event, m.private::text, m.extension, m.payload, n.id, n.created_at "
                     "from realtime.messages m join notifications n on n.id = (m.payload ->> 'id')::uuid"));
  ASSERT_EQ(message.rows(), 1);
  // The topic is "user:" followed by the trainer's profile id, which
  // OnlyTheUserMayReadItsPrivateTopic shows only that user can read.
  EXPECT_EQ(message.text(0, 1), QStringLiteral("user:") + trainer.id);
  EXPECT_EQ(message.text(0, 2), QStringLiteral("notification"));
  EXPECT_EQ(message.text(0, 3), QStringLiteral("true"));
  EXPECT_EQ(message.text(0, 4), QStringLiteral("broadcast"));
  const QJsonObject payload = QJsonDocument::fromJson(message.bytes(0, 5)).object();
  EXPECT_EQ(payload.value(QStringLiteral("type")).toString(), QStringLiteral("client_accepted_invite"));
  EXPECT_EQ(payload.value(QStringLiteral("data")).toObject(), rows[0]);
  EXPECT_FALSE(payload.value(QStringLiteral("created_at")).toString().isEmpty());
  // QJsonObject::keys() returns its keys sorted, so the list is written in alphabetical order.
  // Exact equality means the payload carries no field beyond these four.
  EXPECT_EQ(payload.keys(), (QStringList{QStringLiteral("created_at"), QStringLiteral("data"), QStringLiteral("id"),
                                         QStringLiteral("type")}));

  // Announced to the realtime server with the message id, once committed.
  QList<QPair<QString, QString>> heard;
  // Polls for up to 5000 ms. heard accumulates across polls because takeNotifications hands each
  // announcement over only once.
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        heard += listener->takeNotifications();
        return !heard.isEmpty();
      },
      5000));
  ASSERT_EQ(heard.size(), 1);
  EXPECT_EQ(heard[0].first, QStringLiteral("realtime_messages"));
  // The announcement's payload is the realtime message's id, not the notification's id.
  EXPECT_EQ(heard[0].second, message.text(0, 0));
}

// Work that ends in a rollback must leave neither a message row nor an announcement behind.
TEST_F(NotificationTest, RolledBackWorkIsNeverAnnounced) {
  const auto listener = f->database().connect();
  listener->execScript(QStringLiteral("listen realtime_messages"));
  const QString pending =
      f->relate(trainer.id, f->createUser(QStringLiteral("x@example.test"), QStringLiteral("X"), QStringLiteral("client")),
                QStringLiteral("pending"));
  // The acting user is the invitee, whose id is read back from the relation. The checks below
  // expect nothing from this update to persist.
  f->asActor({QStringLiteral("x"), f->scalar(QStringLiteral("select client_id from professional_clients where id = $1"),
                                             {pending})},
             [&](PgConnection& c) {
               c.exec(QStringLiteral("update professional_clients set status = 'active' where id = $1"), {pending});
             });
  // The wait that follows is what gives a stray announcement time to arrive; the test only sees
  // what arrives within it.
  f->admin().exec(QStringLiteral("select 1"));  // a round trip after the rollback
  QTest::qWait(200);
  EXPECT_TRUE(listener->takeNotifications().isEmpty());
  // An empty realtime.messages table shows that the message row went back along with the update.
  EXPECT_EQ(f->scalar(QStringLiteral("select count(*) from realtime.messages")), QStringLiteral("0"));
}

// The notice names the client, the routine, the day and the day's weekday, all taken from the rows
// made in SetUp.
TEST_F(NotificationTest, CompletingARoutineDayTellsItsTrainer) {
  // The parameter is passed by name here and by position further down; both forms must be
  // accepted.
  f->execAs(client, QStringLiteral("select complete_routine_day(p_routine_day_id => $1)"), {day});
  const auto rows = notifications(trainer.id, QStringLiteral("client_completed_workout"));
  ASSERT_EQ(rows.size(), 1);
  EXPECT_EQ(rows[0].value(QStringLiteral("clientName")).toString(), QStringLiteral("Cleo"));
  EXPECT_EQ(rows[0].value(QStringLiteral("routineName")).toString(), QStringLiteral("Strength"));
  EXPECT_EQ(rows[0].value(QStringLiteral("dayName")).toString(), QStringLiteral("Push"));
  EXPECT_EQ(rows[0].value(QStringLiteral("weekday")).toInt(), 1);
  EXPECT_EQ(rows[0].value(QStringLiteral("clientId")).toString(), client.id);

  // Only the client the routine belongs to can report it.
  EXPECT_TRUE(refusedWith(f->errorAs(other, QStringLiteral("select complete_routine_day($1)"), {day}),
                          {"P0002", "Routine day not found"}));
  // After the relation ended the trainer hears nothing more.
  f->admin().exec(QStringLiteral("update professional_clients set status = 'inactive' where id = $1"), {relation});
  // With the relation inactive, the client's call still succeeds but adds no notice, so the count
  // stays at 1.
  f->execAs(client, QStringLiteral("select complete_routine_day($1)"), {day});
  EXPECT_EQ(notifications(trainer.id, QStringLiteral("client_completed_workout")).size(), 1);
}

// A client repeating the call must not flood the trainer: one notice per routine day and day.
TEST_F(NotificationTest, ARoutineDayCompletedAgainTheSameDayNotifiesOnce) {
  // Three calls for the same routine day on the same day yield a single notice.
  for (int i = 0; i < 3; ++i)
    f->execAs(client, QStringLiteral("select complete_routine_day($1)"), {day});
  EXPECT_EQ(notifications(trainer.id, QStringLiteral("client_completed_workout")).size(), 1);

  const QString otherDay = f->scalar(QStringLiteral("insert into routine_days (routine_id, day_name, weekday) "
                                                    "values ($1, 'Pull', 2) returning id"),
                                     {routine});
  // A different routine day is a separate completion, so the count rises to 2.
  f->execAs(client, QStringLiteral("select complete_routine_day($1)"), {otherDay});
  EXPECT_EQ(notifications(trainer.id, QStringLiteral("client_completed_workout")).size(), 2);

  // The next day the same routine day is news again.
  f->admin().exec(QStringLiteral("update private.routine_day_completions set completed_on = completed_on - 1"));
  // With the stored completions shifted one day back, the same routine day counts as news again
  // and the total reaches 3.
  f->execAs(client, QStringLiteral("select complete_routine_day($1)"), {day});
  EXPECT_EQ(notifications(trainer.id, QStringLiteral("client_completed_workout")).size(), 3);
}

// A hard rating produces a notice whether it is inserted or set later by an update, unless the
// trainer has switched that type off.
TEST_F(NotificationTest, HardRatingsTellTheTrainerOfTheExercise) {
  const QString insert = QStringLiteral("insert into exercise_logs (client_id, exercise_id, difficulty_level, "
                                        "exercise_name_snapshot) values ($1, $2, $3, $4) returning id");
  // A medium rating notifies no one. The name snapshot is left null here.
  f->execAs(client, insert, {client.id, exercise, QStringLiteral("medium"), QVariant()});
  EXPECT_TRUE(notifications(trainer.id, QStringLiteral("client_hard_rating")).isEmpty());

  // The notice uses the log's name snapshot when it has one, so it reads "Bench press" rather than
  // the exercise's own name.
  const QString hard = f->execAs(client, insert, {client.id, exercise, QStringLiteral("hard"), QStringLiteral("Bench press")})
                           .text(0, 0);
  auto rows = notifications(trainer.id, QStringLiteral("client_hard_rating"));
  ASSERT_EQ(rows.size(), 1);
  EXPECT_EQ(rows[0].value(QStringLiteral("exerciseName")).toString(), QStringLiteral("Bench press"));
  EXPECT_EQ(rows[0].value(QStringLiteral("exerciseLogId")).toString(), hard);

  // Re-rating a medium log as hard counts; touching a hard log again does not.
  const QString medium = f->execAs(client, insert, {client.id, exercise, QStringLiteral("medium"), QVariant()}).text(0, 0);
  // Changing a log from medium to hard triggers a notice; the next update, which leaves hard
  // unchanged, does not.
  f->execAs(client, QStringLiteral("update exercise_logs set difficulty_level = 'hard' where id = $1"), {medium});
  f->execAs(client, QStringLiteral("update exercise_logs set difficulty_level = 'hard', notes = 'ouch' where id = $1"),
            {hard});
  rows = notifications(trainer.id, QStringLiteral("client_hard_rating"));
  ASSERT_EQ(rows.size(), 2);
  // The re-rated log has no snapshot, so the notice falls back to the exercise's own name,
  // "Bench".
  EXPECT_EQ(rows[1].value(QStringLiteral("exerciseName")).toString(), QStringLiteral("Bench"));

  // A trainer that switched the type off gets none.
  f->execAs(trainer, QStringLiteral("select merge_notification_prefs('{\"client_hard_rating\": false}')"));
  // A hard rating inserted after the preference was switched off leaves the count at 2.
  f->execAs(client, insert, {client.id, exercise, QStringLiteral("hard"), QVariant()});
  EXPECT_EQ(notifications(trainer.id, QStringLiteral("client_hard_rating")).size(), 2);
}

// A client is reported when it has gone quiet. The report is not repeated until a new workout ends
// that quiet spell.
TEST_F(NotificationTest, InactiveClientsAreReportedOncePerQuietSpell) {
  f->admin().exec(QStringLiteral("insert into exercise_logs (client_id, exercise_id, difficulty_level, logged_at) "
                                 "values ($1, $2, 'easy', now() - interval '8 days 1 hour')"),
                  {client.id, exercise});
  // This actor has no user id and acts under service_role, which is how the scheduled jobs are run
  // here.
  const Actor service{QStringLiteral("service"), {}, QStringLiteral("service_role")};
  // The function returns how many clients it reported. The second call returns 0 because this
  // quiet spell was already reported.
  EXPECT_EQ(f->execAs(service, QStringLiteral("select notify_inactive_clients()")).text(0, 0), QStringLiteral("1"));
  EXPECT_EQ(f->execAs(service, QStringLiteral("select notify_inactive_clients()")).text(0, 0), QStringLiteral("0"));
  const auto rows = notifications(trainer.id, QStringLiteral("client_inactive"));
  ASSERT_EQ(rows.size(), 1);
  // The last log is 8 days and 1 hour old, and the notice reports 8, so only whole days are
  // counted.
  EXPECT_EQ(rows[0].value(QStringLiteral("days")).toInt(), 8);
  EXPECT_EQ(rows[0].value(QStringLiteral("clientName")).toString(), QStringLiteral("Cleo"));

  // A workout after that report ends the spell; the next quiet spell is reported again.
  f->admin().exec(QStringLiteral("update notifications set created_at = now() - interval '8 days'"));
  // This log is dated after the aged report and 7 days before now, so it starts a new spell that
  // becomes reportable once p_days is 7.
  f->admin().exec(QStringLiteral("insert into exercise_logs (client_id, difficulty_level, logged_at) "
                                 "values ($1, 'easy', now() - interval '7 days')"),
                  {client.id});
  EXPECT_EQ(f->execAs(service, QStringLiteral("select notify_inactive_clients(p_days => 7)")).text(0, 0),
            QStringLiteral("1"));

  // A trainer calling the job directly is refused with the permission error, not given a zero
  // count.
  EXPECT_TRUE(refusedWith(f->errorAs(trainer, QStringLiteral("select notify_inactive_clients()")),
                          {"42501", "permission denied"}));
}

// The report counts distinct training days and distinct clients for the given week, and is created
// at most once per week.
TEST_F(NotificationTest, WeeklyReportCountsTrainingDaysAndClientsOnce) {
  // Two exercises on Monday and one on Wednesday of the week of 2026-03-02.
  for (const char* at : {"2026-03-02 09:00+00", "2026-03-02 18:00+00", "2026-03-04 07:00+00", "2026-03-09 07:00+00"})
    f->admin().exec(QStringLiteral("insert into exercise_logs (client_id, difficulty_level, logged_at) "
                                   "values ($1, 'easy', $2)"),
                    {client.id, QString::fromLatin1(at)});
  // The same service actor as the inactivity job; the report is run as a job, not by a user.
  const Actor service{QStringLiteral("service"), {}, QStringLiteral("service_role")};
  const QString sql = QStringLiteral("select send_weekly_training_reports(p_week_start => '2026-03-02')");
  // The first run reports one trainer. The second run, for the same week, returns 0 and creates no
  // duplicate.
  EXPECT_EQ(f->execAs(service, sql).text(0, 0), QStringLiteral("1"));
  EXPECT_EQ(f->execAs(service, sql).text(0, 0), QStringLiteral("0"));
  const auto rows = notifications(trainer.id, QStringLiteral("weekly_training_report"));
  ASSERT_EQ(rows.size(), 1);
  // The two Monday logs fall on one day and the Wednesday log on another, so 2. The log from the
  // following Monday is outside the week.
  EXPECT_EQ(rows[0].value(QStringLiteral("completedWorkouts")).toInt(), 2);
  EXPECT_EQ(rows[0].value(QStringLiteral("activeClients")).toInt(), 1);
  // The other trainer has no clients and so gets no report at all.
  EXPECT_TRUE(notifications(other.id, QStringLiteral("weekly_training_report")).isEmpty());
}

// The realtime server authorises a private join by inserting probe rows for the topic and
// selecting them as the joining user with realtime.topic set.
TEST_F(NotificationTest, OnlyTheUserMayReadItsPrivateTopic) {
  // This is the same topic name the broadcast test found on the trainer's message.
  const QString topic = QStringLiteral("user:") + trainer.id;
  struct Row {
    Actor who;
    bool allowed;
  } rows[] = {{trainer, true}, {other, false}, {client, false}, {SqlFixture::anon(), false}};
  for (const Row& row : rows) {
    auto& c = f->api();
    // Each probe runs in its own transaction, which is rolled back below. The probe rows and the
    // role switch therefore never carry over to the next row.
    c.execScript(QStringLiteral("begin"));
    // One broadcast row and one presence row are inserted. Even the owner is expected to see only
    // the broadcast row.
    c.exec(QStringLiteral("insert into realtime.messages (topic, extension, private) values ($1, 'broadcast', true), "
                          "($1, 'presence', true)"),
           {topic});
    // An anonymous caller gets the anon role with no subject claim; everyone else gets the
    // authenticated role with their id as the subject.
    if (row.who.isAnon())
      c.actAs(QStringLiteral("anon"), QJsonObject{{QStringLiteral("role"), QStringLiteral("anon")}});
    else
      c.actAs(QStringLiteral("authenticated"),
              QJsonObject{{QStringLiteral("sub"), row.who.id}, {QStringLiteral("role"), QStringLiteral("authenticated")}});
    // With the third argument true, the setting lasts only until the end of this transaction.
    c.exec(QStringLiteral("select set_config('realtime.topic', $1, true)"), {topic});
    const QString visible =
        c.exec(QStringLiteral("select string_agg(extension, ',') from realtime.messages where topic = $1"), {topic})
            .text(0, 0);
    // Read before the rollback, since the probe rows vanish with it.
    c.execScript(QStringLiteral("rollback"));
    // When no row is visible the result is expected to be empty.
    EXPECT_EQ(visible, row.allowed ? QStringLiteral("broadcast") : QString()) << row.who.label.toStdString();
  }
}

// Each upload must have an allowed picture extension, sit directly under the caller's own id
// folder and come from a signed-in user.
TEST_F(NotificationTest, AvatarsAreWrittenOnlyUnderTheOwnersFolder) {
  struct Row {
    Actor who;
    QString name;
    bool allowed;
  } rows[] = {
      {trainer, trainer.id + QStringLiteral("/avatar.png"), true},
      {trainer, trainer.id + QStringLiteral("/avatar.webp"), true},
      {trainer, other.id + QStringLiteral("/avatar.png"), false},
      {trainer, trainer.id + QStringLiteral("/script.html"), false},
      {trainer, trainer.id + QStringLiteral("/nested/avatar.png"), false},
      {SqlFixture::anon(), trainer.id + QStringLiteral("/avatar.png"), false},
  };
  for (const Row& row : rows) {
    // The owner is taken from auth.uid() in the statement itself, so a caller cannot name someone
    // else as the owner.
    const auto error = f->errorAs(row.who,
                                  QStringLiteral("insert into storage.objects (bucket_id, name, owner) "
                                                 "values ('avatars', $1, auth.uid())"),
                                  {row.name});
    // An upload counts as allowed exactly when it raises no error. On a mismatch the message
    // includes the database error text.
    EXPECT_EQ(!error.has_value(), row.allowed) << row.name.toStdString() << (error ? " " + std::string(error->what()) : "");
  }
  // Another user can neither replace nor remove the picture.
  EXPECT_EQ(f->execAs(other, QStringLiteral("delete from storage.objects where name = $1"),
                      {QString(trainer.id + QStringLiteral("/avatar.png"))})
                .affected(),
            0);
  // The trainer's first upload was kept, so the owner's delete removes one row, while the other
  // user's delete above matched none.
  EXPECT_EQ(f->execAs(trainer, QStringLiteral("delete from storage.objects where name = $1"),
                      {QString(trainer.id + QStringLiteral("/avatar.png"))})
                .affected(),
            1);
  // The bucket's public flag and its size limit are joined into one string so that a single
  // comparison checks both.
  EXPECT_EQ(f->scalar(QStringLiteral("select public::text || file_size_limit from storage.buckets where id = 'avatars'")),
            QStringLiteral("true2097152"));
}

}  // namespace
