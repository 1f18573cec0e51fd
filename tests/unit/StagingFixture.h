// A test of the staging folder's handlers: a window of the program's own (never shown), whose
// BaseDir is a fresh folder of the test's name under the test root, removed again afterwards.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "mainUnit.h"
#include "support/Driver.h"

class StagingFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        base = driver::MakeDir(driver::TestRoot() + "\\" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        BaseDir = base + "\\";
        staging = base + "\\QuorvaneTemp";
    }
    void TearDown() override {
        driver::RemoveTree(base);
        BaseDir = "C:\\Windows\\System\\";
    }
    std::string base, staging;
    TForm1 form{forms::Application};
};
