/*
 * Creates the QApplication that widgets need before GoogleTest runs the tests and returns their
 * result.
 */
#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Vantrel 4.2.0"));
    QCoreApplication::setApplicationVersion(QStringLiteral("4.2.0_test"));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
