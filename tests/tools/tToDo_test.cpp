#include <gtest/gtest.h>

#include "tToDo.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace
{
std::string order;

void A() { order += 'a'; }
void B() { order += 'b'; }
void D() { order += 'd'; }
void CQueuesD()
{
    order += 'c';
    st_ToDo(&D);
}
void ETriesItself()
{
    order += 'e';
    st_ToDoOnce(&ETriesItself); // running now: not queued again
}

class ToDoTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        st_DoToDo(); // nothing left over from another test
        order.clear();
    }
};

// Whether another thread can take the queue lock (st_ToDo) within a
// generous time; a lock left held makes the thread hang.
bool LockIsFree()
{
    auto result = std::async(std::launch::async, [] { st_ToDo(&B); });
    bool free = result.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    if (!free)
        std::abort(); // the thread can never finish: end the test run loudly
    return free;
}

TEST_F(ToDoTest, RunsNewestFirstAndCallsQueuedDuringTheRun)
{
    st_ToDo(&A);
    st_ToDo(&B);
    st_ToDo(&CQueuesD);
    st_DoToDo();
    // d, queued by c, runs before b and a
    EXPECT_EQ(order, "cdba");

    order.clear();
    st_DoToDo();
    EXPECT_EQ(order, "") << "the queue is empty after a run";
}

TEST_F(ToDoTest, QueueOnceSkipsQueuedAndRunningFunctions)
{
    st_ToDo(&A);
    st_ToDoOnce(&A);
    st_ToDoOnce(&B);
    st_ToDoOnce(&ETriesItself);
    EXPECT_TRUE(LockIsFree()); // queues one more B
    st_DoToDo();
    // queued: a, b, e, b; e's own request while it runs is dropped
    EXPECT_EQ(order, "beba");
    EXPECT_TRUE(LockIsFree());
    st_DoToDo();
}

void Throws() { throw std::runtime_error("deferred call failed"); }

TEST_F(ToDoTest, AThrowingCallReleasesTheLock)
{
    st_ToDo(&A);
    st_ToDo(&Throws);
    EXPECT_THROW(st_DoToDo(), std::runtime_error);
    EXPECT_TRUE(LockIsFree()); // queues b
    // the note of the running call was restored: it can be queued again
    st_ToDoOnce(&Throws);
    EXPECT_THROW(st_DoToDo(), std::runtime_error);
    // what was left runs in the next run
    st_DoToDo();
    EXPECT_EQ(order, "ba");
}

std::atomic<int> counted{0};
void Count() { counted.fetch_add(1); }

TEST_F(ToDoTest, OtherThreadsQueueCalls)
{
    counted = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([] {
            for (int i = 0; i < 500; ++i)
                st_ToDo(&Count);
        });
    // runs on this thread meanwhile take and give up the lock
    for (int i = 0; i < 50; ++i)
        st_DoToDo();
    for (std::thread &t : threads)
        t.join();
    st_DoToDo();
    EXPECT_EQ(counted.load(), 2000);
}

void Signalled1() { order += '1'; }
void Signalled2() { order += '2'; }

extern "C" void OnSignal(int)
{
    st_ToDo_Signal(&Signalled1);
}

TEST_F(ToDoTest, SignalHandlerRecordsOneCall)
{
    struct sigaction action = {};
    struct sigaction previous = {};
    action.sa_handler = &OnSignal;
    sigemptyset(&action.sa_mask);
    ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);

    // nothing runs inside the handler; the call waits for the next run
    ASSERT_EQ(raise(SIGUSR1), 0);
    EXPECT_EQ(order, "");
    // a second record before the run is dropped
    st_ToDo_Signal(&Signalled2);
    ASSERT_EQ(raise(SIGUSR1), 0);
    st_ToDo(&A);
    st_DoToDo();
    // the signalled call joins the queue when the run starts: newest, first
    EXPECT_EQ(order, "1a");

    // the slot is free again after the run
    order.clear();
    st_ToDo_Signal(&Signalled2);
    st_DoToDo();
    EXPECT_EQ(order, "2");

    sigaction(SIGUSR1, &previous, nullptr);
}
} // namespace
