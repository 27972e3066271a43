#pragma once

// A loop that waits for a person's answer (a modal dialog, a question asked in the middle of
// work) lives in a person_wait: a listener hears each start and end, for the work under way
// then stands still until the answer comes.
void set_person_wait_listener(void (*listener)(bool starts));

struct person_wait
{
    person_wait();
    ~person_wait();
    person_wait(const person_wait &) = delete;
    person_wait &operator=(const person_wait &) = delete;
};
