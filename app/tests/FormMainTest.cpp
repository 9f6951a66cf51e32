#include <gtest/gtest.h>

#include "app/FormMain.h"

TEST(FormMain, OpensAsTheMainWindow)
{
    TForm1 form;
    form.show();
    EXPECT_TRUE(form.isVisible());
}
