/*
 * Runs every Google Test case, except that a PostgreSQL run with no server URL exits at once with
 * 77, which CTest reports as skipped.
 */
#include <gtest/gtest.h>

#include <iostream>

#include "support/test_server.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (lumo::server::test::usingPostgres() && lumo::server::test::postgresUrl().empty()) {
        std::cout << "LUMO_TEST_PG_URL is not set: PostgreSQL run skipped\n";
        return 77;  // CTest: skipped
    }
    return RUN_ALL_TESTS();
}
