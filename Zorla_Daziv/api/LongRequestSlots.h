#pragma once

#include <memory>

// Bounds the API requests that hold their connection while long network work
// runs (diagnoses; display optimise and restore): at most `capacity` at
// once. A slot is held by its token and given back when the token goes.
class LongRequestSlots
{
public:
    static constexpr int standardCapacity = 4;
    // When a client refused for want of a free slot is told to come back.
    static constexpr int retryAfterSeconds = 5;

    explicit LongRequestSlots(int capacity = standardCapacity) : m_state(std::make_shared<State>(State{capacity, 0})) {}

    struct State {
        int capacity;
        int inUse;
    };
    // Gives its slot back when the last copy goes.
    class Token
    {
    public:
        explicit Token(std::shared_ptr<State> state) : m_state(std::move(state)) { ++m_state->inUse; }
        ~Token() { --m_state->inUse; }
        Token(const Token &) = delete;
        Token &operator=(const Token &) = delete;

    private:
        std::shared_ptr<State> m_state;
    };

    // A held slot, or null when all are taken.
    std::shared_ptr<Token> take()
    {
        if (m_state->inUse >= m_state->capacity)
            return nullptr;
        return std::make_shared<Token>(m_state);
    }
    int inUse() const { return m_state->inUse; }

private:
    std::shared_ptr<State> m_state;
};
