#include "audio/dsp/SingleThreadInvoker.h"
#include "core/ThreadTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace Corvel::System;
using CorvelTest::CFunctionCommand;

TEST(SingleThreadInvokerThreads, InvokeReturnsAfterTheCommandRanOnTheWorker)
{
    CSingleThreadInvoker invoker(-1.0f);
    bool ran = false;
    bool onWorker = false;
    CFunctionCommand command([&] {
        ran = true;
        onWorker = invoker.IsCurrentThread();
    });
    EXPECT_TRUE(invoker.Invoke(&command, false));
    EXPECT_TRUE(ran);
    EXPECT_TRUE(onWorker);
    EXPECT_FALSE(invoker.IsCurrentThread());

    std::atomic<int> destroyed { 0 };
    EXPECT_TRUE(invoker.Invoke(new CFunctionCommand([] {}, &destroyed), true));
    EXPECT_EQ(destroyed.load(), 1);
}

TEST(SingleThreadInvokerThreads, AsyncThenInvokeRunInOrder)
{
    CSingleThreadInvoker invoker(0.5f);
    std::vector<int> order;
    CEvent release(false);
    EXPECT_TRUE(invoker.InvokeAsync(new CFunctionCommand([&] {
        release.Wait(-1);
        order.push_back(1);
    }),
        true));
    release.Set();
    CFunctionCommand second([&] { order.push_back(2); });
    invoker.Invoke(&second, false);
    EXPECT_EQ(order, (std::vector<int> { 1, 2 }));
}

TEST(SingleThreadInvokerThreads, WaitForCompletionWaitsForTheAsyncCommand)
{
    CSingleThreadInvoker invoker(-1.0f);
    invoker.WaitForCompletion(); // nothing handed over yet
    std::atomic<bool> done { false };
    CEvent release(false);
    invoker.InvokeAsync(new CFunctionCommand([&] {
        release.Wait(-1);
        done = true;
    }),
        true);
    release.Set();
    invoker.WaitForCompletion();
    EXPECT_TRUE(done.load());
    invoker.WaitForCompletion(); // already consumed: returns at once
}

TEST(SingleThreadInvokerThreads, NestedCallsFromTheWorkerRunInline)
{
    CSingleThreadInvoker invoker(-1.0f);
    std::vector<int> order;
    CFunctionCommand inner([&] { order.push_back(2); });
    CFunctionCommand async([&] { order.push_back(3); });
    CFunctionCommand outer([&] {
        order.push_back(1);
        invoker.Invoke(&inner, false);
        invoker.InvokeAsync(&async, false);
        invoker.WaitForCompletion();
        order.push_back(4);
    });
    invoker.Invoke(&outer, false);
    EXPECT_EQ(order, (std::vector<int> { 1, 2, 3, 4 }));
}

TEST(SingleThreadInvokerThreads, DestructionRunsTheCommandHandedOver)
{
    for (int i = 0; i < 20; ++i) {
        std::atomic<int> runs { 0 };
        std::atomic<int> destroyed { 0 };
        {
            CSingleThreadInvoker invoker(-1.0f);
            invoker.InvokeAsync(new CFunctionCommand([&] { ++runs; }, &destroyed), true);
        }
        EXPECT_EQ(runs.load(), 1);
        EXPECT_EQ(destroyed.load(), 1);
    }
}

TEST(SingleThreadInvokerThreads, CallersOfSeveralThreadsTakeTurns)
{
    CSingleThreadInvoker invoker(1.0f);
    int counter = 0; // only touched on the worker
    std::vector<std::thread> callers;
    for (int t = 0; t < 3; ++t)
        callers.emplace_back([&] {
            for (int i = 0; i < 300; ++i) {
                if (i % 3 == 0)
                    invoker.InvokeAsync(new CFunctionCommand([&] { ++counter; }), true);
                else
                    invoker.Invoke(new CFunctionCommand([&] { ++counter; }), true);
            }
        });
    for (auto& caller : callers)
        caller.join();
    int seen = 0;
    CFunctionCommand read([&] { seen = counter; });
    invoker.Invoke(&read, false);
    EXPECT_EQ(seen, 900);
}
