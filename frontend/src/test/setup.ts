// Every test that waits for the page (`waitFor`, `findBy…`) waits for what it awaits, checked on each
// change of the page, for as long as a machine busy with other work may need. Testing Library's own
// limit of one second fails such a test by the machine's speed, not by a fault.
import { configure } from "@testing-library/preact";

configure({ asyncUtilTimeout: 20_000 });
