// The dialogs Qt draws for the windows: its buttons in English until Qt's
// Russian texts are loaded and in Russian after, and the file dialog that
// every window asks its files through, with the suffix a saved name gets.
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include "ModalScript.h"
#include "tarvelon/forms/Dialogs.h"

using namespace tarvelon::forms;
using tarvelon::forms::test::ModalScript;

namespace {

const std::vector<FileType>& FieldTypes() {
    static const std::vector<FileType> types{{"CSV (*.csv)", "csv"}, {"VTI (*.vti)", "vti"}};
    return types;
}

// The texts of a question's Yes, No and Cancel buttons.
QStringList QuestionButtons() {
    QMessageBox box(QMessageBox::Question, QString(), QStringLiteral("?"),
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    return {box.button(QMessageBox::Yes)->text(), box.button(QMessageBox::No)->text(),
            box.button(QMessageBox::Cancel)->text()};
}

}  // namespace

class DialogsTest : public QObject {
    Q_OBJECT

  public:
    // Qt's own file dialogs, which the tests answer through their widgets.
    static void initMain() { QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs); }

  private:
    QTemporaryDir dir_;

    // AskPath answered by typing `typed` after choosing the type `type` (as
    // a person does, with the arrow key in the types' box); the path given
    // back. The dialog's buttons are kept in `buttons`.
    QString Answer(PathKind kind, const QString& typed, int type, QStringList* buttons = nullptr) {
        ModalScript script;
        script.Then<QFileDialog>([&](QFileDialog* d) {
            d->setDirectory(dir_.path());
            if (buttons != nullptr) {
                for (QAbstractButton* b : d->findChild<QDialogButtonBox*>()->buttons()) {
                    *buttons << b->text();
                }
            }
            auto* types = d->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
            for (int i = 0; i < type; ++i) {
                QTest::keyClick(types, Qt::Key_Down);
            }
            d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(typed);
            static_cast<QDialog*>(d)->accept();
        });
        const QString path =
            AskPath(nullptr, kind, QStringLiteral("Экспорт поля"), dir_.path(), FieldTypes());
        if (!script.Finished() || script.TimedOut()) {
            return QStringLiteral("<not answered>");
        }
        return path;
    }

  private slots:
    void initTestCase() { QVERIFY(dir_.isValid()); }

    // Without the file nothing is installed and Qt's buttons stay English.
    void missingTextsLeaveTheButtonsEnglish() {
        QTemporaryDir empty;
        QVERIFY(!LoadQtTranslations(empty.path()));
        QCOMPARE(QuestionButtons(), QStringList({"&Yes", "&No", "Cancel"}));
    }

    void loadedTextsMakeTheButtonsRussian() {
        QVERIFY(LoadQtTranslations());
        QCOMPARE(QuestionButtons(), QStringList({"&Да", "&Нет", "Отмена"}));
        QStringList buttons;
        QCOMPARE(Answer(PathKind::SaveFile, "field", 0, &buttons), dir_.filePath("field.csv"));
        QCOMPARE(buttons, QStringList({"&Сохранить", "Отмена"}));
    }

    void savedNameGetsTheChosenTypesSuffix_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("written");
        QTest::newRow("first type") << "field" << 0 << "field.csv";
        QTest::newRow("second type") << "field" << 1 << "field.vti";
        QTest::newRow("own suffix kept") << "field.vti" << 0 << "field.vti";
        QTest::newRow("other suffix kept") << "field.txt" << 1 << "field.txt";
    }
    void savedNameGetsTheChosenTypesSuffix() {
        QFETCH(QString, typed);
        QFETCH(int, type);
        QFETCH(QString, written);
        QCOMPARE(Answer(PathKind::SaveFile, typed, type), dir_.filePath(written));
    }

    // An opened file is the one chosen, suffix or not; a cancelled dialog
    // gives nothing.
    void openedFileAsChosenAndCancelGivesNothing() {
        QFile file(dir_.filePath("data"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        QCOMPARE(Answer(PathKind::OpenFile, "data", 0), dir_.filePath("data"));

        ModalScript script;
        script.Then<QFileDialog>([](QFileDialog* d) { d->reject(); });
        QCOMPARE(AskPath(nullptr, PathKind::SaveFile, QStringLiteral("Экспорт поля"), dir_.path(),
                         FieldTypes()),
                 QString());
        QVERIFY(script.Finished());
    }
};

QTEST_MAIN(DialogsTest)
#include "DialogsTest.moc"
