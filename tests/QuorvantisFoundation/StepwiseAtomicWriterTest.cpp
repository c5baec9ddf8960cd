// SPDX-License-Identifier: GPL-3.0-or-later
// The stepwise atomic writer: the hook between the rename and the folder's flush, and the step a
// failure names.
#include <QuorvantisFoundation/FileFlush.h>
#include <QuorvantisFoundation/StepwiseAtomicWriter.h>

#include <tests/support/TemporaryHome.h>

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace stepwise_atomic_writer_test {

// Drives a writer that replaces a document in named steps, and looks at the disk between and after
// them. One test watches from inside the hook and compares flush counts to prove the order of
// rename, hook and folder flush. The other forces failures at chosen steps and checks the step
// reported and that the writer cleans up its own temporary file.
QByteArray stepwiseContentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(StepwiseAtomicWriterTest, TheHookRunsOnceTheDocumentIsInPlaceAndBeforeTheFolderIsFlushed)
{
    const TemporaryHome home;
    const QString path = home.filePath(QStringLiteral("state/outbox.json"));
    const StepwiseAtomicWriter writer(QStringLiteral(".outbox-"));
    // The folder "state" does not exist yet, so the writer has to make it.
    writer.write(path, "old");

    QByteArray seen;
    QStringList folder;
    quint64 foldersFlushedInHook = 0;
    // The counter covers earlier flushes too, such as those of the first write, so only
    // differences from this value mean anything.
    const quint64 foldersBefore = flushCounts().folders;
    writer.write(path, "new", [&] {
        seen = stepwiseContentOf(path);
        // The temporary name starts with a dot, so a leftover would go unseen without the Hidden
        // filter.
        folder = QDir(home.filePath(QStringLiteral("state"))).entryList(QDir::Files | QDir::Hidden);
        foldersFlushedInHook = flushCounts().folders;
    });
    EXPECT_EQ(seen, "new");
    EXPECT_EQ(folder, QStringList{QStringLiteral("outbox.json")});
    EXPECT_EQ(foldersFlushedInHook, foldersBefore);
    EXPECT_EQ(flushCounts().folders, foldersBefore + 1);

    // A failing hook passes its error on; the document is already replaced and nothing is left.
    EXPECT_THROW(writer.write(path, "newer", [] { throw std::runtime_error("hook"); }), std::runtime_error);
    EXPECT_EQ(stepwiseContentOf(path), "newer");
    EXPECT_EQ(QDir(home.filePath(QStringLiteral("state"))).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("outbox.json")});
}

TEST(StepwiseAtomicWriterTest, AFailureNamesItsStepAndLeavesNoTemporaryFile)
{
    const TemporaryHome home;
    const QString path = home.filePath(QStringLiteral("document.json"));
    StepwiseAtomicWriter writer(QStringLiteral(".document-"));
    // A fixed suffix makes the temporary name predictable, .document-FIXED, so that the first row
    // can occupy it.
    writer.uniqueSuffix = [] { return QStringLiteral("FIXED"); };
    struct Row {
        const char *name;
        std::function<void()> prepare;
        StepwiseAtomicWriter::Step step;
    };
    const Row rows[] = {
        {"a file taking the temporary name",
         [&] { QFile(home.filePath(QStringLiteral(".document-FIXED"))).open(QIODevice::WriteOnly); },
         StepwiseAtomicWriter::Step::create},
        {"a folder in the document's place",
         [&] {
             // Frees the name the first row took, so creation succeeds this time. The folder at
             // the document's path then makes the rename fail, so the rows depend on their order.
             QFile::remove(home.filePath(QStringLiteral(".document-FIXED")));
             QDir().mkpath(path + QStringLiteral("/inside"));
         },
         StepwiseAtomicWriter::Step::rename},
    };
    for (const Row &row : rows) {
        row.prepare();
        try {
            writer.write(path, "data");
            // Reached only if the write did not throw.
            ADD_FAILURE() << row.name << ": written";
        } catch (const StepwiseAtomicWriter::Failure &failure) {
            EXPECT_EQ(failure.step(), row.step) << row.name;
        }
    }
    // The rename's failure removed the temporary file it had made.
    EXPECT_FALSE(QFile::exists(home.filePath(QStringLiteral(".document-FIXED"))));
}

} // namespace stepwise_atomic_writer_test
